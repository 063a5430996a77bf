/*
 * Drives one OPC session through a library loaded at run time: bind it, connect, register items by
 * slot, poll or write through the slot handles, tear down. Handles come from the library and are
 * kept per slot, so reads and writes depend on the connection and registration steps having run
 * first. A poll reads the ready flag and, only when that is set, joins the data slots into one
 * string. Read failures inside a poll become error text in the result, while set-up failures are
 * thrown.
 */
#include "station/opc_canal.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "station/erros.h"
#include "station/leitura.h"

const std::string NomeBibliotecaOPC = "WTClient.DLL";
// Built from NomeBibliotecaOPC during static initialisation, so it must stay below that
// definition.
const std::string FalhaCargaBibliotecaOPC =
    "Ocorreu uma falha na carga da biblioteca dinâmica \"" + NomeBibliotecaOPC + "\"!";

namespace {

// Tag names are plain ASCII: one byte each, at most 100, zero-terminated.
void CopiaNome(char (&destino)[101], const std::string& nome) {
    // strncpy writes no terminator when the name has 100 characters or more; the zeroed byte at
    // index 100 provides it.
    std::memset(destino, 0, sizeof destino);
    std::strncpy(destino, nome.c_str(), 100);
}

// Slots 32..97 fit in the arrays but are refused.
bool SlotValido(int slot) {
    return (slot >= 0 && slot <= CanalOPC::QtdeTagLeitura) || slot == CanalOPC::SlotDSR ||
           slot == CanalOPC::SlotDTR;
}

}  // namespace

CanalOPC::CanalOPC() {
    // Zero would pass as a real handle, since AdicionaTagOPC rejects only negative ones.
    for (auto& h : myitemhandle) h = -1;
}

void CanalOPC::CarregaBiblioteca(const std::string& pasta) {
    const std::filesystem::path arquivo = std::filesystem::path(pasta) / NomeBibliotecaOPC;
    std::error_code ec;
    // With the error_code overload an unreadable path counts as a missing file and gives the same
    // message.
    if (!std::filesystem::is_regular_file(arquivo, ec))
        throw std::runtime_error(FalhaCargaBibliotecaOPC);
    const std::string erro = biblioteca.load(arquivo.string());
    if (!erro.empty()) throw std::runtime_error(erro);
}

bool CanalOPC::ConectaServidorOPC(const std::string& servidor) {
    CopiaNome(mysvrname, servidor);
    myenablebuf = true;
    mybuffer = 100;
    myrate = 0;
    mydeadband = 0.0f;
    CopiaNome(mygroupname, "");
    myconnectionhandle = biblioteca.connectOPC(mymachinename, mysvrname, myenablebuf ? -1 : 0);
    mygrouphandle = biblioteca.addOPCGroup(myconnectionhandle, mygroupname, &myrate, &mydeadband);
    // The server's item list is asked for but not used.
    int32_t n = biblioteca.numberOfOPCItems(myconnectionhandle);
    if (n > 100) n = 100;
    // Each name overwrites the last in myitemname, which AdicionaTagOPC fills again before using
    // it.
    for (int32_t i = 0; i < n; ++i)
        biblioteca.getOPCItemName(myconnectionhandle, i, myitemname, 100);
    return myconnectionhandle != -1;
}

void CanalOPC::AdicionaTagOPC(const std::string& nome, int slot) {
    if (!SlotValido(slot)) throw std::out_of_range("OPC slot " + std::to_string(slot));
    ++mynumselecteditems;
    CopiaNome(myitemname, nome);
    const int32_t handle = biblioteca.addOPCItem(myconnectionhandle, mygrouphandle, myitemname);
    // Thrown before the slot is stored or listed, so Desconecta won't try to remove a refused
    // item.
    if (handle < 0) throw std::runtime_error("OPC item refused: " + nome);
    myitemhandle[slot] = handle;
    std::lock_guard<std::mutex> guarda(registro_);
    slotsRegistrados_.push_back(slot);
}

std::string CanalOPC::NomeItemDados(int i) const {
    return TagRead + "[" + std::to_string(i) + "]";
}

void CanalOPC::EscreveTagOPC(const std::string&, int slot, const std::string& valor) {
    if (!SlotValido(slot)) throw std::out_of_range("OPC slot " + std::to_string(slot));
    const opc::Variant variante = opc::textVariant(valor);
    biblioteca.writeOPCItem(myconnectionhandle, mygrouphandle, myitemhandle[slot], &variante, 0);
}

// Each read overwrites the single myfiletime, so a caller must convert the timestamp before
// reading another slot.
std::string CanalOPC::LeSlot(int slot) {
    // A negative result is the library's failure code; a read that fails leaves no value.
    if (biblioteca.readOPCItem(myconnectionhandle, mygrouphandle, myitemhandle[slot],
                               &myitemdata[slot], &myfiletime, &myquality) < 0)
        throw std::runtime_error("OPC read failed on slot " + std::to_string(slot));
    return opc::variantText(myitemdata[slot]);
}

CanalOPC::Leitura CanalOPC::LeDTR(const Log& log) {
    log("Info: Aguardando DTR = 1 para inciar leitura da tag's \"GetValue myitemdata99\"");
    Leitura dtr{"0", ""};
    try {
        // Held in a local until the date conversion succeeds; if either call throws, dtr.valor is
        // still "0".
        std::string valor = LeSlot(SlotDTR);
        biblioteca.convertFileTimeToVBDate(&myfiletime, &mytimestamp);
        dtr.valor = valor;
        log("Valor DTR = " + dtr.valor);
    } catch (const std::exception&) {
        dtr.erro = erros::ERROR_9996;
    }
    return dtr;
}

CanalOPC::Leitura CanalOPC::LeDados(const std::string& FStringAnterior, const Log& log) {
    Leitura leitura;
    try {
        log("Try Balança DATA");
        // QtdeTagLeitura is the last index, not a count: 31 means 32 reads.
        for (int i = 0; i <= QtdeTagLeitura; ++i) {
            const std::string valor = LeSlot(i);
            biblioteca.convertFileTimeToVBDate(&myfiletime, &mytimestamp);
            // An empty slot adds nothing and leaves no gap, so later characters move up.
            if (!valor.empty()) leitura.valor += CaractereDoItemOPC(valor);
            log("\"GetValue myitemdata" + std::to_string(i) + "\" : valor retornado " + valor);
        }
        log("String Lida Atual = " + leitura.valor);
        log("FStringAnterior = " + FStringAnterior);
        if (leitura.valor == FStringAnterior) leitura.valor.clear();  // the same box seen again
        log("Valor Retorno Balanca: " + leitura.valor);
    } catch (const std::exception&) {
        // The repeat check was skipped, so valor may hold partial text; look at erro first.
        leitura.erro = erros::ERROR_9997;
    }
    return leitura;
}

CanalOPC::Leitura CanalOPC::LeituraCaixa(const std::string& FStringAnterior, const Log& log) {
    const Leitura dtr = LeDTR(log);
    // A failed DTR read also lands here, because its "0" is not "1", and its error is passed on.
    if (dtr.valor != "1") return {"", dtr.erro};
    return LeDados(FStringAnterior, log);
}

void CanalOPC::Desconecta() {
    const int32_t conexao = myconnectionhandle;
    if (conexao == -1) return;
    std::vector<int> slots;
    {
        // The lock covers only the swap, so it is not held during the library calls below.
        std::lock_guard<std::mutex> guarda(registro_);
        slots.swap(slotsRegistrados_);
    }
    // The stop must finish: an entry point the library lacks is skipped.
    auto tenta = [](auto&& chamada) {
        try {
            chamada();
        } catch (const opc::Unbound&) {
        }
    };
    for (int slot : slots)
        tenta([&] { biblioteca.removeOPCItem(conexao, mygrouphandle, myitemhandle[slot]); });
    tenta([&] { biblioteca.removeOPCGroup(conexao, mygrouphandle); });
    tenta([&] { biblioteca.disconnectOPC(conexao); });
    // Cleared only now because the removals above read these handles.
    for (auto& h : myitemhandle) h = -1;
    mynumselecteditems = 0;
    myconnectionhandle = -1;
}
