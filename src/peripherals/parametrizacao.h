#pragma once
// The workstation's peripheral parameters as the station carries them: the scale (serial or TCP),
// the pre-label readers, the pH reader, the carcass classification device and the printer ports.
// A plain value record; the loader fills it from KORAV_PCP.PARAMETRO_BALANCA and its items.
#include <cstdint>
#include <string>

enum TParidadePeriferico : uint8_t {
    ppNenhum = 0,
    ppPar = 1,
    ppImpar = 2,
    ppMarca = 3,
    ppEspaco = 4,
};

enum TControleFluxo : uint8_t {
    cfNenhum = 0,
    cfHardware = 1,
    cfSoftware = 2,
};

// Parity word of the parameter tables ("NENHUM", "PAR", "ÍMPAR", "MARCA"), compared upper-cased;
// any other word, the empty one and "IMPAR" without its accent included, is space parity.
TParidadePeriferico ParidadeDeTexto(const std::string& texto);
// Flow control word ("NENHUM", "HARDWARE", "SOFTWARE"), compared upper-cased; any other is none.
TControleFluxo ControleFluxoDeTexto(const std::string& texto);

// The characters "0" to "9" of a text, in their order (" 12.3-4" gives "1234").
std::string ApenasDigitos(const std::string& texto);

struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    std::string Balanca;
    std::string TipoRotinaBalanca;
    std::string PortaComunicacao;
    int32_t TempoEspera = 0;
    std::string CaracterEstab;
    std::string CaracterOsc;
    std::string MascaraStringPeso;
    int32_t UtilizaEstabilizacaoBalanca = 1;
    int32_t UtilizaEstabilizacaoBalancao = 1;
    int32_t TamanhoBuffer = 0;
    int32_t TamanhoString = 0;
    int32_t NumeroDecimais = 0;
    int32_t CaracterInicio = 0;
    int32_t CaracterFim = 0;
    int32_t PosicoesInicioPeso = 0;
    int32_t PosicoesInicioEstab = 0;
    int32_t QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    int32_t BitsSegundos = 0;
    int32_t BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    int32_t IntervaloPeso = 0;

    std::string PortaComunicacaoLeitor;
    std::string TipoLeitor;
    std::string StringInicioLeitor;
    std::string StringFimLeitor;
    int32_t BitsSegundosLeitor = 0;
    int32_t BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    int32_t EnviarFeedBackLeitorSerial = 0;

    int32_t FormaEnvioPeso = 0;
    int32_t PosicaoInicioIndicadorPesagem = 0;
    int32_t TamanhoIndicadorPesagem = 0;

    int32_t AtivaLeitor2 = 0;
    std::string PortaComunicacaoLeitor2;
    std::string TipoLeitor2;
    std::string StringInicioLeitor2;
    std::string StringFimLeitor2;
    int32_t BitsSegundosLeitor2 = 0;
    int32_t BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    int32_t EnviarFeedBackLeitorSerial2 = 0;

    std::string PortaComunicacaoLeitorPH;
    std::string TipoLeitorPH;
    int32_t BitsSegundosLeitorPH = 0;
    int32_t BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    int32_t TerminalPossuiLeitorPH = 0;
    std::string StringInicioLeitorPH;
    std::string StringFimLeitorPH;
    int32_t TamanhoMedicaoPH = 0;
    int32_t PosicaoInicioMedicaoPH = 0;
    int32_t NumeroDecimaisMedicaoPH = 0;

    bool UsaSpoolImpressaoEtiqueta = false;
    int32_t TerminalSemPortaSerial = 0;
    int32_t utilizaRFID = 0;

    bool EquipClasConfirmacaoAuto = false;
    std::string EquipClasCarcIniStr;
    std::string EquipClasCarcFimStr;
    std::string EquipClasPortaComunicacao;
    int32_t EquipClasBitsSegundos = 0;
    int32_t EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = ppNenhum;
    TControleFluxo EquipClasControleFluxo = cfNenhum;
    int16_t PosicaoInicialToucinho = 0;
    int16_t TamanhoToucinho = 0;
    int16_t PosicaoInicialLombo = 0;
    int16_t TamanhoLombo = 0;
    int16_t PosicaoCarneMagra = 0;
    int16_t TamanhoCarneMagra = 0;

    int16_t ComandoLeituraPrix = 0;
    int16_t protocoloBalancaPrix = 0;
    int16_t trocarProdBalancaZerada = 0;
    int16_t protocoloCapturaPeso = 0;
    std::string portaImpressora1;
    std::string portaImpressora2;
    std::string balancaComunicacao;
    std::string balancaIP;
    int16_t balancaIpPorta = 0;
    int16_t terminalDIF = 0;
    int16_t detectar_porta_serial = 0;
    double id_parametro_balanca_item = 0;
    double id_parametro_balanca = 0;
};

// The workstation's peripheral parameters for a company and a station: the scale item given
// (itemBalanca), or the station's default item when it is 0. Item values win over the header's,
// the scale model fills the sending form; no header row gives the defaults with Parametrizado
// False. Database errors pass on.
// The workstation's scale parameters (item values over the header's, the model's sending form),
// for :NOME_ESTACAO and :CODIGO_EMPRESA; the callers add the item condition.
std::string SqlParametrizacaoPeriferico();

TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int32_t empresa,
                                                           const std::string& estacao,
                                                           int32_t itemBalanca);
