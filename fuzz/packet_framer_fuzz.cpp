// The packet framer of the serial readers and scales: any bytes, any start and end texts, any way
// of splitting them into bursts give the same packets, none longer than a frame may be.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "platform/serial/packet_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Bytes 0 and 1: the lengths of the start and end texts (0-3) and the burst size (1-64).
    const size_t inicio = data[0] & 3, fim = (data[0] >> 2) & 3, rajada = (data[1] & 63) + 1;
    size_t pos = 2;
    if (size < pos + inicio + fim) return 0;
    const std::string textoInicio(reinterpret_cast<const char*>(data + pos), inicio);
    pos += inicio;
    const std::string textoFim(reinterpret_cast<const char*>(data + pos), fim);
    pos += fim;
    const std::string fluxo(reinterpret_cast<const char*>(data + pos), size - pos);

    serial::PacketFramer inteiro, partido;
    for (serial::PacketFramer* f : {&inteiro, &partido}) {
        f->setStartText(textoInicio);
        f->setEndText(textoFim);
    }
    const std::vector<std::string> deUmaVez = inteiro.feed(fluxo);
    std::vector<std::string> aosPedacos;
    for (size_t i = 0; i < fluxo.size(); i += rajada) {
        for (std::string& p : partido.feed(std::string_view(fluxo).substr(i, rajada)))
            aosPedacos.push_back(std::move(p));
    }
    KORAV_CHECK(inteiro.pending() <= serial::PacketFramer::kMaxFrame);
    if (textoFim.empty()) return 0;  // without an end text a burst is a packet: no invariance
    KORAV_CHECK(deUmaVez == aosPedacos);
    KORAV_CHECK(inteiro.pending() == partido.pending());
    for (const std::string& p : deUmaVez) {
        KORAV_CHECK(p.size() + textoInicio.size() < serial::PacketFramer::kMaxFrame);
        KORAV_CHECK(p.find(textoFim) == std::string::npos);
    }
    return 0;
}
