// A fake OPC client library standing in for the Asuan PLC's OPC server: the items live in this
// process's memory and a test sets them through the KoravFakeOPC_* control functions. One
// server name is known, "Korav.SimuladorOPC.1"; any other gives the connection handle -1.
//
// It also plays the conveyor's PLC for the demo: boxes queued (KoravFakeOPC_QueueBox, or the
// environment's KORAV_FAKE_OPC_BOXES, readings separated by ";") are published one at a time
// when the station writes "1" to <line>.DSR (or is queued while DSR is "1") while <line>.DTR is
// not "1": the reading's
// character codes go to <line>.Dados[0..31] and DTR becomes "1". <line> is "Esteira01", or
// KORAV_FAKE_OPC_LINE.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/opc/variant.h"
#include "sim/wtclient/fake_opc.h"

// Emulates an OPC server with one shared state, reached from two sides. The station connects, adds
// a group and then items, and reads and writes through the handles it got, while a test works on
// the same items by name, without a connection. Exported functions that touch the state lock its
// mutex, and the helpers they call rely on that lock being held. A write of "1" to the line's DSR
// item is what moves a queued box into the items. C linkage and default visibility let the
// functions be looked up by their plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* const kServidor = "Korav.SimuladorOPC.1";

// The items outlive a connection: disconnecting drops the handles but keeps the values, and only
// KoravFakeOPC_Reset empties the map. For conexao and grupo, -1 means none.
struct Estado {
    std::mutex lock;
    std::map<std::string, OpcVariant> itens;
    std::set<std::string> falhaLeitura, recusados;
    std::map<int32_t, std::string> handles;  // item handle -> item name
    // Grows with each item added and is not set back by a disconnect, so a handle from an earlier
    // connection does not come to mean another item until a reset.
    int32_t proximoHandle = 1;
    int32_t conexao = -1, grupo = -1;
    std::string diario;
    std::deque<std::string> caixas;
    std::string esteira = "Esteira01";
    Estado();
};

// Starts from an empty queue and the default line, so calling it again on reset does not queue
// boxes twice or keep an old line name.
void LeAmbiente(Estado& e) {
    e.caixas.clear();
    e.esteira = "Esteira01";
    if (const char* linha = std::getenv("KORAV_FAKE_OPC_LINE"); linha != nullptr && *linha != '\0')
        e.esteira = linha;
    if (const char* lista = std::getenv("KORAV_FAKE_OPC_BOXES"); lista != nullptr) {
        std::string texto = lista;
        size_t inicio = 0;
        while (inicio <= texto.size()) {
            size_t fim = texto.find(';', inicio);
            // The last reading has no ";" after it. Without this step fim + 1 would wrap from npos
            // to 0 and the loop would start over for ever.
            if (fim == std::string::npos) fim = texto.size();
            // Empty pieces are skipped: "A;;B" queues "A" and "B", and a trailing ";" adds
            // nothing.
            if (fim > inicio) e.caixas.push_back(texto.substr(inicio, fim - inicio));
            inicio = fim + 1;
        }
    }
}

Estado::Estado() {
    LeAmbiente(*this);
}

Estado& estado() {
    // Built on the first call of an exported function that uses it, so environment variables set
    // before that call still count, even after the library was loaded.
    static Estado e;
    return e;
}

// Cuts the text to tamanho - 1 characters and always terminates it, which strncpy alone does not
// do when the text fills the buffer.
void copia(char* destino, int32_t tamanho, const std::string& texto) {
    if (destino == nullptr || tamanho <= 0) return;
    std::strncpy(destino, texto.c_str(), static_cast<size_t>(tamanho) - 1);
    destino[tamanho - 1] = '\0';
}

// Integers and texts compare alike through this: a DSR written as integer 1 counts as "1" too.
// strnlen keeps the read inside the array if a client filled it without a terminator.
std::string texto(const OpcVariant& v) {
    if (v.type == OPC_VARIANT_INTEGER) return std::to_string(v.integer);
    if (v.type == OPC_VARIANT_TEXT) return std::string(v.text, strnlen(v.text, sizeof v.text));
    return "";
}

OpcVariant deTexto(const char* valor) {
    OpcVariant v{};
    if (valor != nullptr && *valor != '\0') {
        v.type = OPC_VARIANT_TEXT;
        // The variant starts zeroed and the last byte is never written, so a longer value is cut
        // but stays terminated.
        std::strncpy(v.text, valor, sizeof v.text - 1);
    }
    return v;
}

// The first test matters when nobody is connected: a client passing on the -1 of a failed
// ConnectOPC would otherwise match the idle state.
bool conectado(const Estado& e, int32_t conexao) {
    return e.conexao != -1 && conexao == e.conexao;
}

// The station is free: the PLC offers the next box, unless the last one is still untaken.
void PublicaProximaCaixa(Estado& e) {
    // The caller holds the lock. A box that cannot be offered stays at the front of the queue.
    if (e.caixas.empty() || texto(e.itens[e.esteira + ".DTR"]) == "1") return;
    const std::string leitura = e.caixas.front();
    e.caixas.pop_front();
    // All 32 cells are rewritten, those past the reading's end as empty, so no characters of a
    // longer earlier reading remain. Anything beyond 32 characters is dropped.
    for (size_t i = 0; i < 32; ++i) {
        OpcVariant v{};
        if (i < leitura.size()) {
            v.type = OPC_VARIANT_INTEGER;
            // Through unsigned char a byte above 127 keeps its positive code: 0xE3 gives 227, not
            // -29.
            v.integer = static_cast<unsigned char>(leitura[i]);
        }
        e.itens[e.esteira + ".Dados[" + std::to_string(i) + "]"] = v;
    }
    e.itens[e.esteira + ".DTR"] = deTexto("1");
}

}  // namespace

FAKE_EXPORT int32_t ConnectOPC(const char*, const char* server, int32_t) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    if (server == nullptr || std::strcmp(server, kServidor) != 0) return -1;
    e.conexao = 7;
    return e.conexao;
}

// A second call returns the same group, and the pointer arguments are left untouched.
FAKE_EXPORT int32_t AddOPCGroup(int32_t conexao, const char*, int32_t*, float*) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    if (!conectado(e, conexao)) return -1;
    e.grupo = 11;
    return e.grupo;
}

// Counts everything in the map, including items a test set that the station never added.
FAKE_EXPORT int32_t NumberOfOPCItems(int32_t conexao) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    return conectado(e, conexao) ? static_cast<int32_t>(e.itens.size()) : 0;
}

// Unlike most calls here, 1 is success and 0 is failure. The index is the place in alphabetical
// order, so it shifts when an item is added between calls.
FAKE_EXPORT int32_t GetOPCItemName(int32_t conexao, int32_t indice, char* buffer, int32_t tam) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    if (!conectado(e, conexao) || indice < 0 || indice >= static_cast<int32_t>(e.itens.size()))
        return 0;
    auto it = e.itens.begin();
    std::advance(it, indice);
    copia(buffer, tam, it->first);
    return 1;
}

FAKE_EXPORT int32_t AddOPCItem(int32_t conexao, int32_t grupo, const char* item) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    const std::string nome = item != nullptr ? item : "";
    if (!conectado(e, conexao) || grupo != e.grupo || nome.empty() || e.recusados.count(nome))
        return -1;
    // Keeps a value that a test set before the station added the item; a new item starts empty.
    e.itens.try_emplace(nome, OpcVariant{});
    const int32_t handle = e.proximoHandle++;
    e.handles[handle] = nome;
    e.diario += "AddOPCItem " + nome + "\n";
    return handle;
}

// Negative results are failures, as OPC's own result codes are.
FAKE_EXPORT int32_t ReadOPCItem(int32_t conexao, int32_t grupo, int32_t item, OpcVariant* valor,
                                int64_t* horario, int32_t* qualidade) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    auto h = e.handles.find(item);
    // The failure is looked up by item name, so it hits every handle of that item.
    if (!conectado(e, conexao) || grupo != e.grupo || h == e.handles.end() || valor == nullptr ||
        e.falhaLeitura.count(h->second))
        return -1;
    *valor = e.itens[h->second];
    if (horario != nullptr) *horario = 0;
    if (qualidade != nullptr) *qualidade = 192;  // good
    return 0;
}

// Needs no lock, as it uses only its arguments. 864000000000 ticks make a day: 0, the time
// ReadOPCItem reports, gives -109205.0.
FAKE_EXPORT int32_t ConvertFileTimeToVBDate(const int64_t* horario, double* data) {
    if (horario == nullptr || data == nullptr) return -1;
    // 100 ns ticks since 1601-01-01 to days since 1899-12-30.
    *data = static_cast<double>(*horario) / 864000000000.0 - 109205.0;
    return 0;
}

FAKE_EXPORT int32_t WriteOPCItem(int32_t conexao, int32_t grupo, int32_t item,
                                 const OpcVariant* valor, int32_t) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    auto h = e.handles.find(item);
    if (!conectado(e, conexao) || grupo != e.grupo || h == e.handles.end() || valor == nullptr)
        return -1;
    e.itens[h->second] = *valor;
    // Runs on every write of "1", not only on a change. Clearing DTR publishes nothing by itself,
    // so the station must clear DTR first and then write DSR to get the next box.
    if (h->second == e.esteira + ".DSR" && texto(*valor) == "1") PublicaProximaCaixa(e);
    return 0;
}

// Only the handle goes; the item and its value stay. The group must still exist, so items are
// removed before RemoveOPCGroup.
FAKE_EXPORT int32_t RemoveOPCItem(int32_t conexao, int32_t grupo, int32_t item) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    auto h = e.handles.find(item);
    if (!conectado(e, conexao) || grupo != e.grupo || h == e.handles.end()) return -1;
    // Written before the erase, which destroys the name h points to.
    e.diario += "RemoveOPCItem " + h->second + "\n";
    e.handles.erase(h);
    return 0;
}

FAKE_EXPORT int32_t RemoveOPCGroup(int32_t conexao, int32_t grupo) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    if (!conectado(e, conexao) || grupo != e.grupo) return -1;
    e.diario += "RemoveOPCGroup\n";
    e.grupo = -1;
    return 0;
}

FAKE_EXPORT int32_t DisconnectOPC(int32_t conexao) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    if (!conectado(e, conexao)) return -1;
    e.diario += "DisconnectOPC\n";
    e.conexao = -1;
    e.handles.clear();
    return 0;
}

// --- Control -------------------------------------------------------------------------------

FAKE_EXPORT void KoravFakeOPC_Reset() {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    e.itens.clear();
    e.falhaLeitura.clear();
    e.recusados.clear();
    e.handles.clear();
    e.proximoHandle = 1;
    e.conexao = e.grupo = -1;
    e.diario.clear();
    LeAmbiente(e);
}

FAKE_EXPORT void KoravFakeOPC_QueueBox(const char* leitura) {
    if (leitura == nullptr) return;
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    // Joins the end of the queue, so the box published next may be an earlier one.
    e.caixas.push_back(leitura);
    // A station already free takes the box at once, as a real PLC offers it on arrival.
    if (texto(e.itens[e.esteira + ".DSR"]) == "1") PublicaProximaCaixa(e);
}

FAKE_EXPORT void KoravFakeOPC_Set(const char* item, const char* valor) {
    if (item == nullptr) return;
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    // Stores directly, so setting DSR here does not publish a box as the station's write does.
    e.itens[item] = deTexto(valor);
}

FAKE_EXPORT void KoravFakeOPC_SetInt(const char* item, int32_t valor) {
    if (item == nullptr) return;
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    OpcVariant v{};
    v.type = OPC_VARIANT_INTEGER;
    v.integer = valor;
    e.itens[item] = v;
}

FAKE_EXPORT int32_t KoravFakeOPC_Get(const char* item, char* buffer, int32_t tamanho) {
    if (item == nullptr) return -1;
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    auto it = e.itens.find(item);
    if (it == e.itens.end()) return -1;
    copia(buffer, tamanho, texto(it->second));
    return 0;
}

// The item need not exist yet, and writes to it still succeed.
FAKE_EXPORT void KoravFakeOPC_FailRead(const char* item, int32_t falha) {
    if (item == nullptr) return;
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    if (falha != 0)
        e.falhaLeitura.insert(item);
    else
        e.falhaLeitura.erase(item);
}

// Affects later AddOPCItem calls only; handles already given keep working.
FAKE_EXPORT void KoravFakeOPC_RefuseItem(const char* item, int32_t recusa) {
    if (item == nullptr) return;
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    if (recusa != 0)
        e.recusados.insert(item);
    else
        e.recusados.erase(item);
}

FAKE_EXPORT int32_t KoravFakeOPC_Journal(char* buffer, int32_t tamanho) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.lock);
    copia(buffer, tamanho, e.diario);
    // The full length, even when the copy was cut: a caller can ask with size 0 and then pass a
    // buffer of that length plus one.
    return static_cast<int32_t>(e.diario.size());
}
