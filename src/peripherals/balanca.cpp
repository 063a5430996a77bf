#include "peripherals/balanca.h"

#include <algorithm>
#include <cmath>

#include "peripherals/parametrizacao.h"
#include "platform/db/value.h"
#include "platform/i18n/format.h"

namespace {

// Readings the stream cuts when the scale item gives no fixed length.
constexpr size_t kTamanhoLeituraPadrao = 25;
// What the stream buffer keeps of characters that never made a reading.
constexpr size_t kLimiteStringSerial = 200;

std::string semQuebras(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') r += c;
    return r;
}

// The characters from a 1-based position, fewer or none where the text ends first.
std::string copiar(const std::string& s, int posicao, int tamanho) {
    if (posicao < 1 || tamanho <= 0 || size_t(posicao) > s.size()) return {};
    return s.substr(size_t(posicao) - 1, size_t(tamanho));
}

void removePrimeiro(std::string& s, char c) {
    if (auto p = s.find(c); p != std::string::npos) s.erase(p, 1);
}

// Steps shared by the weight field and the sequence number: drop the first "," and the first "."
// and refuse a field with anything but digits, blanks and one more ".". False = refused.
bool limpaCampo(std::string& campo) {
    removePrimeiro(campo, ',');
    removePrimeiro(campo, '.');
    std::string verificacao = campo;
    removePrimeiro(verificacao, '.');
    std::erase(verificacao, ' ');
    return ApenasDigitos(campo) == verificacao;
}

}  // namespace

void TBalanca::restaurar() {
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
    FStringProcessada = false;
}

double TBalanca::pesoDoCampo(const std::string& leitura) const {
    std::string campo = copiar(semQuebras(leitura), FPosicaoInicioPeso, FTamanhoPeso);
    double valor;
    if (!limpaCampo(campo) || !db::parseFloat(campo, valor)) return FPesoAnterior;
    return valor / std::pow(10.0, FCasasDecimaisPeso);
}

bool TBalanca::caracterEstavel(const std::string& leitura) const {
    return copiar(semQuebras(leitura), FPosicaoCaracterEstabilizacao, 1) == FCaracterPesoEstavel;
}

double TBalanca::numeroSequencia(const std::string& leitura) {
    const std::string texto = semQuebras(leitura);
    const std::string resto = copiar(texto, FPosicaoInicioIndicadorPesagem, int(texto.size()));
    const size_t branco = resto.find(' ');
    FTamanhoIndicadorPesagem = branco == std::string::npos ? 0 : int16_t(branco + 1);
    // The weight follows the blank that closes the sequence number.
    FPosicaoInicioPeso = int16_t(FPosicaoInicioIndicadorPesagem + FTamanhoIndicadorPesagem);
    std::string campo = copiar(texto, FPosicaoInicioIndicadorPesagem, FTamanhoIndicadorPesagem);
    double numero;
    if (!limpaCampo(campo) || !db::parseFloat(campo, numero)) return vSeqPesagemAnterior;
    return numero;
}

namespace {
// Capture protocol 2 sends "[001.234]", or "[U001.234]" while the weight moves: one pair of
// brackets, one ".", at most one "U" and only in front.
bool protocoloValido(std::string copia) {
    removePrimeiro(copia, '[');
    removePrimeiro(copia, ']');
    if (copia.find_first_of("[]") != std::string::npos) return false;
    removePrimeiro(copia, '.');
    if (copia.find('.') != std::string::npos) return false;
    const size_t u = copia.find('U');
    if (u != std::string::npos && u != 0) return false;
    removePrimeiro(copia, 'U');
    return copia.find('U') == std::string::npos;
}
}  // namespace

double TBalanca::decodificaColchetes(const std::string& leitura) {
    std::string texto = semQuebras(leitura);
    removePrimeiro(texto, '[');
    removePrimeiro(texto, ']');
    const char separador = i18n::numberFormat().decimalSeparator;
    std::replace(texto.begin(), texto.end(), '.', separador);

    FPesoEstavel = !texto.empty() && (texto[0] == '-' || (texto[0] >= '0' && texto[0] <= '9'));
    if (!texto.empty() && texto[0] == 'U') texto.erase(0, 1);

    double numero;
    if (!db::parseFloat(texto, numero)) return FPesoAnterior;

    if (numero == FPesoAnterior)
        ++QuantidadeVezesPesoVerificado;
    else
        QuantidadeVezesPesoVerificado = 0;
    if (FUtilizaEstabilizacaoBalanca == 0 &&
        QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0) FPesoEstavel = false;
    FPesoAnterior = FPeso;
    return numero;
}

void TBalanca::processarString(const db::Value& leitura) {
    processarString(leitura.toString());
}

void TBalanca::processarString(const std::string& recebida) {
    FStringProcessada = false;
    std::string leitura = recebida;

    if (FTamanhoBuffer > 0) {
        if (leitura.size() < size_t(FTamanhoBuffer)) {
            restaurar();
            return;
        }
        leitura.resize(size_t(FTamanhoBuffer));
    }

    if (FFormaEnvioPeso == 1) {
        const double sequencia = numeroSequencia(leitura);
        if (sequencia != vSeqPesagemAnterior) {
            // A new weighing has begun: the scale reports zero, stable, once.
            FPesoAnterior = FPeso;
            FPesoEstavel = true;
            FPeso = 0;
            QuantidadeVezesPesoVerificado = 0;
            FStringProcessada = true;
            vSeqPesagemAnterior = sequencia;
            return;
        }
    }

    if (FProtocoloCapturaPeso == 2) {
        if (!protocoloValido(leitura)) {
            restaurar();
            return;
        }
        FStringProcessada = true;
    }

    try {
        if (FProtocoloCapturaPeso == 2) {
            FPeso = decodificaColchetes(leitura);
            // A new weight is published only on its third equal reading in a row.
            if (FPeso == FPesoAnteriorChecagem)
                ++QuantidadeChecagemPeso;
            else
                QuantidadeChecagemPeso = 0;
            FPesoAnteriorChecagem = FPeso;
            if (QuantidadeChecagemPeso >= 2) {
                FStringProcessada = true;
            } else {
                FPeso = FPesoAnterior;
                FPesoEstavelAnterior = FPesoEstavel;
                FStringProcessada = false;
            }
            return;
        }

        FPeso = pesoDoCampo(leitura);
        if (FPeso == FPesoAnterior)
            ++QuantidadeVezesPesoVerificado;
        else
            QuantidadeVezesPesoVerificado = 0;

        if (FFormaEnvioPeso == 1)
            FPesoEstavel = true;
        else if (FUtilizaEstabilizacaoBalanca == 1 && caracterEstavel(leitura))
            FPesoEstavel = true;
        else if (FUtilizaEstabilizacaoBalanca == 0 &&
                 QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso)
            FPesoEstavel = true;
        else
            FPesoEstavel = false;
        if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
            FPesoEstavel = false;
        if (FUtilizaProtocoloPrt1) FPesoEstavel = true;

        FPesoAnterior = FPeso;
        FPesoEstavelAnterior = FPesoEstavel;
        FStringProcessada = true;
    } catch (...) {
        restaurar();
    }
}

void TBalanca::geraStringLeitura(const std::string& pedaco, std::string& resultado) {
    cortaLeituras(pedaco, resultado, false);
}

void TBalanca::geraUltimaLeitura(const std::string& pedaco, std::string& resultado) {
    cortaLeituras(pedaco, resultado, true);
}

void TBalanca::iniciaPesagem() {
    FStringSerial.clear();
    FPeso = FPesoAnterior = FPesoAnteriorChecagem = 0;
    FPesoEstavel = FPesoEstavelAnterior = FStringProcessada = false;
    QuantidadeVezesPesoVerificado = QuantidadeChecagemPeso = 0;
}

void TBalanca::cortaLeituras(const std::string& pedaco, std::string& resultado, bool todas) {
    resultado.clear();
    try {
        const size_t n = FTamanhoBuffer > 0 ? size_t(FTamanhoBuffer) : kTamanhoLeituraPadrao;
        FStringSerial += pedaco;
        // Code 0 marks a scale without a start character: such a stream is never cut.
        if (FStringSerial.size() >= n && FCaracterInicioString > 0 &&
            FCaracterInicioString < 256) {
            const char marca = char(FCaracterInicioString);
            size_t consumido = 0;
            for (;;) {
                const size_t inicio = FStringSerial.find(marca, consumido);
                if (inicio == std::string::npos) break;
                if (FStringSerial.size() - inicio - 1 < n) {
                    // A reading still arriving: the buffer then begins with its start character.
                    consumido = inicio;
                    break;
                }
                resultado.assign(FStringSerial, inicio + 1, n);
                consumido = inicio + 1 + n;
                if (!todas) break;
            }
            FStringSerial.erase(0, consumido);
        }
        // The buffer keeps at least two whole readings, so a reading longer than the usual
        // limit can still be cut.
        const size_t limite = std::max(kLimiteStringSerial, 2 * (n + 1));
        if (FStringSerial.size() > limite) FStringSerial.erase(0, FStringSerial.size() - limite);
    } catch (...) {
        FStringSerial.clear();
        resultado.clear();
    }
}
