// The scale decoder in every mode: the first bytes are the scale's parameters (field positions and
// sizes, decimals, stability rules, protocol, start character, buffer size, sending form), the
// rest is what the scale sends, given both as whole readings and as a TCP stream to be cut. Never
// a crash; a weight that is a number.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "peripherals/balanca.h"
#include "platform/i18n/format.h"

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t take() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes b{data, size};
    TBalanca balanca;
    // Small signed values too: the parameters come from the database as the operator typed them.
    auto curto = [&b](int faixa) { return int16_t(int(b.take() % faixa) - 2); };
    balanca.FPosicaoCaracterEstabilizacao = curto(40);
    balanca.FCaracterPesoEstavel = std::string(1, char(b.take()));
    if (balanca.FCaracterPesoEstavel[0] == 0) balanca.FCaracterPesoEstavel.clear();
    balanca.FPosicaoInicioPeso = curto(40);
    balanca.FTamanhoPeso = curto(20);
    balanca.FCasasDecimaisPeso = curto(8);
    balanca.FUtilizaEstabilizacaoBalanca = curto(4);
    balanca.FQuantidadeVerificacoesPeso = curto(8);
    balanca.FUtilizaProtocoloPrt1 = b.take() & 1;
    balanca.FProtocoloCapturaPeso = curto(6);
    balanca.FCaracterInicioString = int32_t(b.take()) - 1;
    balanca.FTamanhoBuffer = curto(48);
    balanca.FFormaEnvioPeso = curto(5);
    balanca.FPosicaoInicioIndicadorPesagem = curto(40);
    balanca.FTamanhoIndicadorPesagem = curto(10);
    i18n::setNumberFormat(b.take() & 1 ? i18n::NumberFormat{'.', ','}
                                       : i18n::NumberFormat{',', '.'});
    TBalanca ultima = balanca;

    // The rest: readings separated by a line feed, each also fed to the stream cutter.
    const std::string resto(reinterpret_cast<const char*>(b.p), b.n);
    size_t inicio = 0;
    std::string cortada;
    while (inicio <= resto.size()) {
        size_t fim = resto.find('\n', inicio);
        if (fim == std::string::npos) fim = resto.size();
        const std::string leitura = resto.substr(inicio, fim - inicio);
        balanca.processarString(leitura);
        KORAV_CHECK(!std::isnan(balanca.FPeso));
        balanca.geraStringLeitura(leitura, cortada);
        if (!cortada.empty()) {
            balanca.processarString(cortada);
            KORAV_CHECK(!std::isnan(balanca.FPeso));
        }
        KORAV_CHECK(balanca.FStringSerial.size() <= 1 << 16);
        // The weighing's cut: every complete reading, the newest handed out.
        ultima.geraUltimaLeitura(leitura, cortada);
        if (ultima.FTamanhoBuffer > 0) KORAV_CHECK(cortada.size() <= size_t(ultima.FTamanhoBuffer));
        KORAV_CHECK(ultima.FStringSerial.size() <= 1 << 16);
        inicio = fim + 1;
    }
    return 0;
}
