#pragma once
// The Asuan line's OPC channel: the PLC's items reached through WTClient.DLL. Slot 98 (DSR) tells
// the PLC the station is free ("1") or busy ("0"), slot 99 (DTR) says a box's data is ready, and
// slots 0..31 carry the reading string one character code each. The reading thread owns the
// channel; FStringAnterior, vERRO and the error rows stay with the caller.
//
// Thread safety: every library call is serialised by the OPC library's one lock, and the
// handles are atomic, so the UI thread's DSR/DTR writes (Aguardando, Sincronizar, the stop) may
// run while the reading thread polls. Set-up (CarregaBiblioteca to the last AdicionaTagOPC) runs
// before the thread starts.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/opc/library.h"

// The library's file name, looked for only in the host executable's folder.
extern const std::string NomeBibliotecaOPC;
// Raised by CarregaBiblioteca when the file is not there.
extern const std::string FalhaCargaBibliotecaOPC;

struct CanalOPC {
    using Log = std::function<void(const std::string&)>;
    // What a poll gives: the text read (the DTR value, or the reading string) and the error
    // message to put in vERRO ("" when none).
    struct Leitura {
        std::string valor;
        std::string erro;
    };

    static constexpr int QtdeTagLeitura = 31;  // data slots 0..31
    static constexpr int SlotDSR = 98;         // TagWrite
    static constexpr int SlotDTR = 99;         // TagIdent

    CanalOPC();
    CanalOPC(const CanalOPC&) = delete;
    CanalOPC& operator=(const CanalOPC&) = delete;

    // Binds pasta + "/WTClient.DLL". Raises std::runtime_error with FalhaCargaBibliotecaOPC when
    // the file is missing, or with the loader's own text when it cannot be loaded. A missing
    // entry point is not an error here: its calls raise opc::Unbound later.
    void CarregaBiblioteca(const std::string& pasta);
    // Connects to the server, adds the group and lists the server's items (unused). False when
    // the connection handle is -1; raises on any other failure (an unbound entry point).
    bool ConectaServidorOPC(const std::string& servidor);
    // Registers an item in a slot (0..31, 98, 99). Raises when the library refuses it (a
    // negative handle) or the entry point is not bound; mynumselecteditems counts it anyway.
    void AdicionaTagOPC(const std::string& nome, int slot);
    // The data item name of slot i: TagRead + "[" + i + "]".
    std::string NomeItemDados(int i) const;
    // Writes a text value through the slot's handle; the name is only for the caller's log. The
    // library's result is not used; raises only opc::Unbound.
    void EscreveTagOPC(const std::string& nome, int slot, const std::string& valor);

    // LeituraCaixa's steps 1-2: reads slot 99. valor is its text ("0" when the read fails,
    // with erro = ERROR_9996).
    Leitura LeDTR(const Log& log);
    // Steps 4-6: reads slots 0..31 into the reading string; "" when it equals FStringAnterior.
    // A failed read or a value that is not a character code stops it with erro = ERROR_9997
    // and valor = what was built so far.
    Leitura LeDados(const std::string& FStringAnterior, const Log& log);
    // Steps 1-6 in one poll: LeDTR, and LeDados only when the DTR value is exactly "1".
    Leitura LeituraCaixa(const std::string& FStringAnterior, const Log& log);

    // Removes the registered items in registration order, then the group, then the connection;
    // nothing when not connected. Leaves mynumselecteditems 0 and myconnectionhandle -1.
    void Desconecta();
    bool Conectado() const { return myconnectionhandle != -1; }

    // Configured names (korav_pcp.parametro_balanca's plc_tag_*).
    std::string TagServer, TagIdent, TagRead, TagWrite;

    opc::Library biblioteca;
    std::atomic<int32_t> myconnectionhandle{-1}, mygrouphandle{-1};
    std::atomic<int16_t> mynumselecteditems{0};
    std::array<std::atomic<int32_t>, 100> myitemhandle;  // by slot; -1 = not registered
    std::array<opc::Variant, 100> myitemdata{};          // last value read, by slot
    int32_t myquality = 0;
    int64_t myfiletime = 0;
    double mytimestamp = 0;
    char mysvrname[101] = {}, mymachinename[101] = {}, mygroupname[101] = {}, myitemname[101] = {};
    bool myenablebuf = true;
    int16_t mybuffer = 100;
    int32_t myrate = 0;
    float mydeadband = 0.0f;

  private:
    // Reads one slot into myitemdata; raises when the library reports a failure.
    std::string LeSlot(int slot);
    std::mutex registro_;
    std::vector<int> slotsRegistrados_;  // registration order
};
