// The Asuan channel against the fake WTClient.DLL, loaded by path as the station loads it; the
// test plays the PLC through the fake's control functions.
#include "station/opc_canal.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/wtclient/fake_opc.h"
#include "station/erros.h"

namespace {

// The channel is given a folder and looks for WTClient.DLL inside it, so kPasta is the folder of
// the fake's full path. It is derived from kBiblioteca while globals are initialised top to
// bottom, so the two lines must keep this order.
const std::string kBiblioteca = KORAV_WTCLIENT_PATH;
const std::string kPasta = std::filesystem::path(kBiblioteca).parent_path().string();

// The PLC's side of the fake library.
struct Plc {
    // Opening a file that is already loaded yields the same library instance with one more
    // reference, so what is set here is what the channel reads once it has loaded the same path.
    Plc() {
        handle = dlopen(kBiblioteca.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(dlerror());
        reset = sym<KoravFakeOPC_ResetFn>("KoravFakeOPC_Reset");
        set = sym<KoravFakeOPC_SetFn>("KoravFakeOPC_Set");
        setInt = sym<KoravFakeOPC_SetIntFn>("KoravFakeOPC_SetInt");
        get = sym<KoravFakeOPC_GetFn>("KoravFakeOPC_Get");
        failRead = sym<KoravFakeOPC_FailReadFn>("KoravFakeOPC_FailRead");
        refuse = sym<KoravFakeOPC_RefuseItemFn>("KoravFakeOPC_RefuseItem");
        journal = sym<KoravFakeOPC_JournalFn>("KoravFakeOPC_Journal");
        queueBox = sym<KoravFakeOPC_QueueBoxFn>("KoravFakeOPC_QueueBox");
    }
    ~Plc() { dlclose(handle); }
    template <typename Fn>
    Fn sym(const char* name) {
        // A name the library does not export stops the fixture here with that name as the message,
        // rather than failing later through a null function pointer.
        auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
        if (fn == nullptr) throw std::runtime_error(name);
        return fn;
    }
    std::string valor(const std::string& item) {
        char buffer[300] = {};
        return get(item.c_str(), buffer, sizeof buffer) == 0 ? buffer : "<none>";
    }
    std::string diario() {
        // The text is cut at 4095 characters. Registering and then removing all 34 items takes
        // about 2,200, so the journals compared below fit.
        std::string texto(4096, '\0');
        texto.resize(std::min<size_t>(journal(texto.data(), int32_t(texto.size())), 4095));
        return texto;
    }
    // Puts a reading on the data items, one character code a slot; "" leaves a slot empty.
    void dados(const std::vector<std::string>& slots) {
        // All 32 slots are written each time, so a short reading leaves nothing of a longer one
        // behind it.
        for (int i = 0; i < 32; ++i)
            set(("Esteira01.Dados[" + std::to_string(i) + "]").c_str(),
                i < int(slots.size()) ? slots[i].c_str() : "");
    }
    void dadosDe(const std::string& leitura) {
        std::vector<std::string> slots;
        // Going through unsigned char keeps codes of 128 and above from turning negative. "12"
        // becomes the slots "49" and "50".
        for (unsigned char c : leitura) slots.push_back(std::to_string(c));
        dados(slots);
    }
    void* handle;
    KoravFakeOPC_ResetFn reset;
    KoravFakeOPC_SetFn set;
    KoravFakeOPC_SetIntFn setInt;
    KoravFakeOPC_GetFn get;
    KoravFakeOPC_FailReadFn failRead;
    KoravFakeOPC_RefuseItemFn refuse;
    KoravFakeOPC_JournalFn journal;
    KoravFakeOPC_QueueBoxFn queueBox;
};

class CanalOPCTest : public ::testing::Test {
  protected:
    // The fake's state belongs to the library, not to a test, so it is reset first. The tag names
    // must be set before Conecta, which registers items under them.
    void SetUp() override {
        plc.reset();
        canal.TagServer = "Korav.SimuladorOPC.1";
        canal.TagIdent = "Esteira01.DTR";
        canal.TagRead = "Esteira01.Dados";
        canal.TagWrite = "Esteira01.DSR";
    }
    void Conecta() {
        canal.CarregaBiblioteca(kPasta);
        ASSERT_TRUE(canal.ConectaServidorOPC(canal.TagServer));
        canal.AdicionaTagOPC(canal.TagWrite, CanalOPC::SlotDSR);
        canal.AdicionaTagOPC(canal.TagIdent, CanalOPC::SlotDTR);
        // QtdeTagLeitura is the last index, not the count: the loop includes it and registers
        // slots 0 to 31. The order DSR, DTR, data is the one the stop test expects to see undone.
        for (int i = 0; i <= CanalOPC::QtdeTagLeitura; ++i)
            canal.AdicionaTagOPC(canal.NomeItemDados(i), i);
    }
    CanalOPC::Leitura Le(const std::string& anterior = "") {
        // Each poll starts with an empty log, so Registrou answers for the latest Le only. It
        // compares whole lines, trailing blanks included.
        log.clear();
        return canal.LeituraCaixa(anterior, [this](const std::string& l) { log.push_back(l); });
    }
    bool Registrou(const std::string& linha) const {
        return std::find(log.begin(), log.end(), linha) != log.end();
    }
    // Declared before canal and so destroyed after it: this handle keeps the library loaded until
    // the channel is gone.
    Plc plc;
    CanalOPC canal;
    std::vector<std::string> log;
};

// The 32 characters fill every data slot, so the full case has no empty item.
const std::string kLeitura = "000100101000001001100010%118150g";  // 25 + 7 characters

TEST_F(CanalOPCTest, DataItemsGiveOneReadingStringSkippingEmptyItems) {
    Conecta();
    plc.set("Esteira01.DTR", "1");
    struct Caso {
        std::vector<std::string> slots;
        std::string esperado;
    };
    std::vector<std::string> cheia;
    for (unsigned char c : kLeitura) cheia.push_back(std::to_string(c));
    std::vector<std::string> comBuracos = cheia;
    // First, middle and last slot are emptied. What remains is characters 1 to 11 and 13 to 30, 29
    // in all, which shows that an empty item is skipped and does not end the reading.
    comBuracos[0] = comBuracos[12] = comBuracos[31] = "";
    const std::vector<Caso> casos = {
        {cheia, kLeitura},
        {comBuracos, kLeitura.substr(1, 11) + kLeitura.substr(13, 18)},
        {{"", "", "49", "", "50"}, "12"},
        {{" 65"}, "A"},
        {{}, ""},
    };
    for (const Caso& caso : casos) {
        plc.dados(caso.slots);
        const auto leitura = Le();
        EXPECT_EQ(leitura.valor, caso.esperado);
        EXPECT_EQ(leitura.erro, "");
    }
    // The PLC may also publish the codes as integers.
    plc.dados({});
    // With every slot blank, code 71 in slot 3 alone must give "G".
    plc.setInt("Esteira01.Dados[3]", 71);
    EXPECT_EQ(Le().valor, "G");
}

TEST_F(CanalOPCTest, OnePollLogsEveryStep) {
    Conecta();
    plc.set("Esteira01.DTR", "1");
    plc.dadosDe("12");
    EXPECT_EQ(Le("99").valor, "12");
    EXPECT_EQ(log.front(),
              "Info: Aguardando DTR = 1 para inciar leitura da tag's \"GetValue myitemdata99\"");
    // Slot 0 holds 49, the code of "1". Slot 31 is empty, so its line ends right after the blank.
    // The previous reading "99" differs from "12", so the value is returned and logged.
    for (const char* linha :
         {"Valor DTR = 1", "Try Balança DATA", "\"GetValue myitemdata0\" : valor retornado 49",
          "\"GetValue myitemdata31\" : valor retornado ", "String Lida Atual = 12",
          "FStringAnterior = 99", "Valor Retorno Balanca: 12"})
        EXPECT_TRUE(Registrou(linha)) << linha;
}

TEST_F(CanalOPCTest, TheSameBoxSeenAgainGivesNothing) {
    Conecta();
    plc.set("Esteira01.DTR", "1");
    plc.dadosDe(kLeitura);
    // The reading equals the previous one passed in, so the value comes back empty without an
    // error, and the closing log line is still written with nothing after the colon.
    const auto leitura = Le(kLeitura);
    EXPECT_EQ(leitura.valor, "");
    EXPECT_EQ(leitura.erro, "");
    EXPECT_TRUE(Registrou("Valor Retorno Balanca: "));
}

TEST_F(CanalOPCTest, NoDataIsReadUnlessDTRIsExactlyOne) {
    Conecta();
    plc.dadosDe(kLeitura);
    // The items hold a full reading, so only DTR can hold it back. "11" and " 1" would get through
    // a prefix or numeric comparison; the check is on the exact text, unlike the data items, where
    // " 65" is accepted.
    for (const char* dtr : {"0", "", "11", " 1", "true"}) {
        plc.set("Esteira01.DTR", dtr);
        const auto leitura = Le();
        EXPECT_EQ(leitura.valor, "") << dtr;
        EXPECT_EQ(leitura.erro, "") << dtr;
        EXPECT_FALSE(Registrou("Try Balança DATA")) << dtr;
    }
}

TEST_F(CanalOPCTest, FailingDTRReadIsError9996) {
    Conecta();
    plc.set("Esteira01.DTR", "1");
    plc.dadosDe(kLeitura);
    // DTR still holds "1", so the failed read alone decides the result. The failure stays on until
    // it is set back to 0, which is why both the direct LeDTR and the poll after it see it.
    plc.failRead("Esteira01.DTR", 1);
    log.clear();
    const auto dtr = canal.LeDTR([this](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(dtr.valor, "0");
    EXPECT_EQ(dtr.erro, erros::ERROR_9996);
    const auto leitura = Le();
    EXPECT_EQ(leitura.valor, "");
    EXPECT_EQ(leitura.erro, erros::ERROR_9996);
    EXPECT_FALSE(Registrou("Try Balança DATA"));
}

TEST_F(CanalOPCTest, BadDataItemIsError9997KeepingWhatWasBuilt) {
    Conecta();
    plc.set("Esteira01.DTR", "1");
    struct Caso {
        const char* descricao;
        std::function<void()> estraga;
    };
    const std::vector<Caso> casos = {
        {"read fails", [&] { plc.failRead("Esteira01.Dados[5]", 1); }},
        {"not an integer", [&] { plc.set("Esteira01.Dados[5]", "A"); }},
        {"not a character code", [&] { plc.set("Esteira01.Dados[5]", "300"); }},
    };
    for (const Caso& caso : casos) {
        plc.dadosDe(kLeitura);
        // The read failure of the first case would persist and mask the next two, so it is cleared
        // before each item is spoiled.
        plc.failRead("Esteira01.Dados[5]", 0);
        caso.estraga();
        // Slot 5 is the bad one, so slots 0 to 4 have built "00010". Passing that same text as the
        // previous reading makes the check sharp: had the comparison run, the value would be
        // empty.
        const auto leitura = Le(kLeitura.substr(0, 5));
        EXPECT_EQ(leitura.erro, erros::ERROR_9997) << caso.descricao;
        // Stopped before the comparison with the previous reading.
        EXPECT_EQ(leitura.valor, kLeitura.substr(0, 5)) << caso.descricao;
    }
}

TEST_F(CanalOPCTest, WritesGoThroughTheSlotHandles) {
    Conecta();
    canal.EscreveTagOPC(canal.TagWrite, CanalOPC::SlotDSR, "1");
    plc.set("Esteira01.DTR", "1");
    // DTR was set to "1" just before, so the "0" found below can only come from this write.
    // Esteira01.Dados itself is never created, although its name was passed.
    canal.EscreveTagOPC(canal.TagRead, CanalOPC::SlotDTR, "0");  // the name is only for the log
    EXPECT_EQ(plc.valor("Esteira01.DSR"), "1");
    EXPECT_EQ(plc.valor("Esteira01.DTR"), "0");
    EXPECT_EQ(plc.valor("Esteira01.Dados"), "<none>");
}

// One box's conversation as the thread and the window drive it: free, offered, taken, busy.
TEST_F(CanalOPCTest, BoxIsOfferedWhenTheStationIsFreeAndTakenOnce) {
    Conecta();
    plc.queueBox(kLeitura.c_str());
    // This reading has 30 characters against 32, so anything the first box left in slots 30 and 31
    // would show at its end.
    plc.queueBox("000100101000001002100010%9000g");
    EXPECT_EQ(Le().valor, "");  // nothing offered before the station is free
    canal.EscreveTagOPC(canal.TagWrite, CanalOPC::SlotDSR, "1");  // Aguardando
    std::string anterior;
    const auto primeira = Le(anterior);
    ASSERT_EQ(primeira.valor, kLeitura);
    anterior = primeira.valor;
    canal.EscreveTagOPC(canal.TagWrite, CanalOPC::SlotDSR, "0");  // Sincronizar
    // DSR at 0 marks the station busy and DTR at 0 acknowledges the box. The second box is offered
    // only when DSR goes back to 1.
    canal.EscreveTagOPC(canal.TagRead, CanalOPC::SlotDTR, "0");
    EXPECT_EQ(Le(anterior).valor, "");  // DTR back at 0: polled, nothing taken
    canal.EscreveTagOPC(canal.TagWrite, CanalOPC::SlotDSR, "1");
    EXPECT_EQ(Le(anterior).valor, "000100101000001002100010%9000g");
}

// Aguardando and Sincronizar write from the UI thread while the reading thread polls.
TEST_F(CanalOPCTest, WritesFromAnotherThreadDoNotDisturbThePoll) {
    Conecta();
    plc.set("Esteira01.DTR", "1");
    plc.dadosDe(kLeitura);
    // No box is queued, so toggling DSR leaves DTR and the data alone, and each poll must return
    // the same full reading. The polls pass an empty previous reading, otherwise the repeats would
    // be dropped.
    std::thread ui([this] {
        for (int i = 0; i < 300; ++i)
            canal.EscreveTagOPC(canal.TagWrite, CanalOPC::SlotDSR, i % 2 ? "1" : "0");
    });
    for (int i = 0; i < 300; ++i) {
        const auto leitura = canal.LeituraCaixa("", [](const std::string&) {});
        ASSERT_EQ(leitura.erro, "");
        ASSERT_EQ(leitura.valor, kLeitura);
    }
    ui.join();
}

TEST_F(CanalOPCTest, UnknownServerGivesNoConnection) {
    canal.CarregaBiblioteca(kPasta);
    EXPECT_FALSE(canal.ConectaServidorOPC("Outro.Servidor.1"));
    // -1 marks the absence of a connection. Desconecta then makes no library call, so the journal
    // stays empty.
    EXPECT_EQ(canal.myconnectionhandle, -1);
    EXPECT_FALSE(canal.Conectado());
    canal.Desconecta();  // nothing to release
    EXPECT_EQ(plc.diario(), "");
}

TEST_F(CanalOPCTest, RefusedItemRaisesAndTheOthersStillRegister) {
    plc.refuse("Esteira01.Dados[3]", 1);
    canal.CarregaBiblioteca(kPasta);
    ASSERT_TRUE(canal.ConectaServidorOPC(canal.TagServer));
    canal.AdicionaTagOPC(canal.TagWrite, CanalOPC::SlotDSR);
    EXPECT_THROW(canal.AdicionaTagOPC(canal.NomeItemDados(3), 3), std::runtime_error);
    canal.AdicionaTagOPC(canal.NomeItemDados(4), 4);
    // The refused item still takes a place in the count: DSR, slot 3 and slot 4 make 3. Its handle
    // stays -1, and the stop skips it, so the journal shows two removals.
    EXPECT_EQ(canal.mynumselecteditems, 3);
    EXPECT_EQ(canal.myitemhandle[3], -1);
    canal.Desconecta();
    EXPECT_EQ(plc.diario(),
              "AddOPCItem Esteira01.DSR\nAddOPCItem Esteira01.Dados[4]\n"
              "RemoveOPCItem Esteira01.DSR\nRemoveOPCItem Esteira01.Dados[4]\n"
              "RemoveOPCGroup\nDisconnectOPC\n");
}

TEST_F(CanalOPCTest, StopRemovesItemsInRegistrationOrderThenGroupThenConnection) {
    Conecta();
    // The journal already holds the registrations, so its length is noted here and only what the
    // stop adds is compared.
    const std::string antes = plc.diario();
    canal.Desconecta();
    std::string esperado = "RemoveOPCItem Esteira01.DSR\nRemoveOPCItem Esteira01.DTR\n";
    for (int i = 0; i <= 31; ++i)
        esperado += "RemoveOPCItem Esteira01.Dados[" + std::to_string(i) + "]\n";
    esperado += "RemoveOPCGroup\nDisconnectOPC\n";
    EXPECT_EQ(plc.diario().substr(antes.size()), esperado);
    EXPECT_EQ(canal.mynumselecteditems, 0);
    EXPECT_EQ(canal.myconnectionhandle, -1);
    canal.Desconecta();  // a second stop releases nothing
    EXPECT_EQ(plc.diario().substr(antes.size()), esperado);
}

TEST(CargaBibliotecaOPC, MissingFileGivesTheStationMessage) {
    CanalOPC canal;
    // The process id keeps test runs going on at the same time out of each other's folders.
    const auto vazia =
        std::filesystem::temp_directory_path() / ("korav_opc_vazia_" + std::to_string(getpid()));
    std::filesystem::create_directories(vazia);
    std::filesystem::remove(vazia / "WTClient.DLL");
    try {
        canal.CarregaBiblioteca(vazia.string());
        FAIL() << "loaded a missing library";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Ocorreu uma falha na carga da biblioteca dinâmica \"WTClient.DLL\"!");
    }
    EXPECT_FALSE(canal.biblioteca.loaded());
    // An unbound library fails its calls instead of crashing.
    EXPECT_THROW(canal.ConectaServidorOPC("Korav.SimuladorOPC.1"), opc::Unbound);
    std::filesystem::remove_all(vazia);
}

TEST(CargaBibliotecaOPC, FileThatIsNotALibraryGivesTheLoaderText) {
    CanalOPC canal;
    const auto pasta =
        std::filesystem::temp_directory_path() / ("korav_opc_invalida_" + std::to_string(getpid()));
    std::filesystem::create_directories(pasta);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the load tries it.
    std::ofstream(pasta / "WTClient.DLL") << "not a shared object";
    try {
        canal.CarregaBiblioteca(pasta.string());
        FAIL() << "loaded a text file";
    } catch (const std::runtime_error& e) {
        // The file exists, so the fixed missing-library message must not appear. The loader's
        // wording depends on the platform, so the test only asks for some other, non-empty text.
        EXPECT_NE(std::string(e.what()), FalhaCargaBibliotecaOPC);
        EXPECT_NE(std::string(e.what()), "");
    }
    std::filesystem::remove_all(pasta);
}

}  // namespace
