#pragma once
// The scale decoder: turns what a scale sends into a weight and a stability verdict. It knows
// nothing of ports; the station hands it text (a serial packet, or the TCP stream to be cut into
// readings) and reads FPeso, FPesoEstavel and FStringProcessada back. One reading thread uses a
// decoder at a time; it takes no locks.
//
// Weights are doubles. Every weight comes out of the same text-to-number step and the same
// division, so a repeated reading gives a bit-identical weight and equality holds.
#include <cstdint>
#include <string>

namespace db {
class Value;
}

class TBalanca {
  public:
    TBalanca() = default;  // Create: every field zero, empty or False

    // Decodes one reading (the station's packet or a reading cut by geraStringLeitura).
    void processarString(const std::string& leitura);
    // The station hands the reading wrapped in a variant; its text form is decoded.
    void processarString(const db::Value& leitura);

    // Appends a piece of the TCP stream to FStringSerial and cuts at most one reading from it into
    // resultado (the start character left out), or leaves resultado empty.
    void geraStringLeitura(const std::string& pedaco, std::string& resultado);
    // The same, cutting every complete reading the stream holds and handing the newest: what the
    // scale weighs now, however many readings its sends packed together.
    void geraUltimaLeitura(const std::string& pedaco, std::string& resultado);

    // A box's weighing window begins: the stream buffer is emptied and the previous weight is
    // forgotten, so neither a reading nor a weight from before the window can weigh this box (a
    // rejected reading then gives 0, which the cycle refuses as no weight).
    void iniciaPesagem();

    // Configuration, state and outputs, read and written directly by the station.
    int16_t FPosicaoCaracterEstabilizacao = 0;
    std::string FCaracterPesoEstavel;
    int16_t FPosicaoInicioPeso = 0;
    int16_t FTamanhoPeso = 0;
    int16_t FCasasDecimaisPeso = 0;
    int16_t FUtilizaEstabilizacaoBalanca = 0;
    int16_t FQuantidadeVerificacoesPeso = 0;
    double FPesoAnterior = 0;
    double FPesoAnteriorChecagem = 0;
    double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    int16_t FProtocoloCapturaPeso = 0;
    std::string FStringSerial;
    int32_t FCaracterInicioString = 0;
    double FUltimaLeituraBalanca = 0;  // day count, stamped by the caller
    int16_t FTamanhoBuffer = 0;
    int16_t FFormaEnvioPeso = 0;
    int16_t FPosicaoInicioIndicadorPesagem = 0;
    int16_t FTamanhoIndicadorPesagem = 0;
    int32_t QuantidadeVezesPesoVerificado = 0;
    int32_t QuantidadeChecagemPeso = 0;
    double vSeqPesagemAnterior = 0;

  private:
    void restaurar();
    void cortaLeituras(const std::string& pedaco, std::string& resultado, bool todas);
    double pesoDoCampo(const std::string& leitura) const;
    bool caracterEstavel(const std::string& leitura) const;
    double numeroSequencia(const std::string& leitura);
    double decodificaColchetes(const std::string& leitura);
};
