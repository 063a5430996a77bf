/*
 * Turns names, values and error codes into the sentences an operator reads about layouts, ports,
 * print queues and the label step. Texts that carry a name or number come from functions, which
 * return a new std::string and keep no state; the constants are fixed phrases that live as long as
 * the program. Apart from one test for an empty queue name, arguments go in exactly as passed, so
 * an empty layout shows as "()". Everything is inline, so several source files can include the
 * header without clashing definitions at link time.
 */
#pragma once
// The operator and error texts of the label subsystem, in one place, as the station words them.
// "\r" is the carriage return the message window shows as a line break.
#include <string>

namespace mensagens_etiqueta {

// Layout engine.
inline std::string LayoutNaoLocalizado(const std::string& layout) {
    return "Layout Etiqueta (" + layout + ") não localizado. Por favor verifique.";
}
inline std::string SqlVazio(const std::string& layout) {
    return "O campo Comando SQL do Layout Etiqueta (" + layout +
           ") está vazio. Por favor verifique.";
}
// The dpi goes in as text directly before the unit, so "203" reads "Código ZPL 203 dpi"; a value
// that already carried "dpi" would show it twice.
inline std::string ZplVazio(const std::string& dpi, const std::string& layout) {
    return "O campo Código ZPL " + dpi + " dpi do Layout Etiqueta (" + layout +
           ") está vazio. Por favor verifique.";
}
inline std::string ParametroNaoPrevisto(const std::string& parametro, const std::string& layout) {
    return "Parâmetro (" + parametro + ") informado no SQL do Layout de Etiqueta (" + layout +
           ") não previsto na Rotina de Impressão";
}
// The type appears as its bare number, not as a type name: "PESO", "abc" and 2 end in "parâmetro
// PESO com valor abc e tipo de dados 2".
inline std::string ProblemaParametro(const std::string& parametro, const std::string& valor,
                                     int tipo) {
    return "Atenção Problemas no parâmetro " + parametro + " com valor " + valor +
           " e tipo de dados " + std::to_string(tipo);
}

// Printer ports.
inline std::string AbrirPorta(const std::string& porta) {
    return "Problemas ao abrir a porta " + porta + " da impressora !";
}
inline const char* const kEnviarDados = "Problemas ao enviar dados para a impressora !";
inline const char* const kFecharConexao = "Problemas ao fechar a conexão com a impressora !";
inline std::string AbrirConexao(const std::string& porta) {
    return "Problemas ao abrir conexão com a porta " + porta + " da impressora !";
}
inline std::string LerArquivo(const std::string& arquivo) {
    return "Problemas ao ler o arquivo de impressão \"" + arquivo + "\"!";
}

// What a printer told about itself: why the label did not print.
inline const char* const kImpressora = "Impressora ";
// This phrase and the four after it have no subject of their own: they read on from kImpressora,
// whose trailing blank separates the words, as in "Impressora sem papel". From kNaoResponde on,
// each text is complete and needs no prefix.
inline const char* const kSemPapel = "sem papel";
inline const char* const kCabecaAberta = "com a cabeça aberta";
inline const char* const kTampaAberta = "com a tampa aberta";
inline const char* const kSemFita = "sem fita";
inline const char* const kEmPausa = "em pausa";
inline const char* const kNaoResponde = "Impressora não responde ao pedido de estado";
inline const char* const kRespostaInvalida =
    "Impressora responde ao pedido de estado com dados inválidos";
inline const char* const kConexaoRecusada = "Impressora recusou a conexão";
inline const char* const kInalcancavel = "Impressora fora de alcance";
inline const char* const kConexaoInterrompida = "Impressora interrompeu a conexão";
inline std::string FilaParada(const std::string& fila) {
    return "Fila de impressão " + fila + " parada";
}
inline std::string FilaRecusa(const std::string& fila) {
    return "Fila de impressão " + fila + " não aceita trabalhos";
}
// An empty queue name selects a sentence of its own, since the usual one would leave a gap where
// the name belongs.
inline std::string FilaNaoRecebeu(const std::string& fila) {
    return fila.empty() ? std::string("Nenhuma fila de impressão para a etiqueta")
                        : "Fila de impressão " + fila + " não recebeu a etiqueta";
}
inline std::string TrabalhoInterrompido(const std::string& fila) {
    return "Trabalho de impressão interrompido na fila " + fila;
}

// Spooler.
inline const char* const kNomeDocumentoRaw = "Spooler Document Name";
// The first piece is made a std::string because two bare literals cannot be added with +;
// neighbouring literals without a + are joined by the compiler.
inline std::string ImpressoraPadrao() {
    return std::string("Impressora Padrão não localizada !") + "\r" +
           "Caso não exista impressora Padrão Instale uma ou use impressão diretamente para porta "
           "da Impressora selecionando por exemplo a porta " +
           "\"LPT1\"" + "!";
}
// The double "\r" leaves a blank line before the code, which is written in decimal: 5 ends the
// text in "=> 5". The two spooler texts below follow the same pattern.
inline std::string AdicionarFila(int codigo) {
    return "Problemas ao adicionar a impressão na fila de Impressão!\r\rCódigo Técnico do Erro "
           "=> " +
           std::to_string(codigo);
}
inline std::string TransferirFila(int codigo) {
    return "Problemas ao transferir dados da impressão para fila de Impressão!\r\rCódigo Técnico "
           "do Erro => " +
           std::to_string(codigo);
}
inline std::string EscalonarFila(int codigo) {
    return "Problemas ao escalonar impressão na fila de Impressão!\r\rCódigo Técnico do Erro => " +
           std::to_string(codigo);
}

// Label print step.
inline std::string LayoutInexistente(const std::string& layout) {
    return "Verifique a existência do Layout Informado(" + layout + ")!";
}
inline std::string LayoutInativo(const std::string& layout) {
    return "O Layout Informado(" + layout + ") encontra-se inativo! Por favor, verifique!";
}
// Ends in a colon and a blank, so a parameter list can be appended without a separator.
inline std::string EtiquetaSemRegistro(const std::string& layout) {
    return "Etiqueta não impressa, faça a pesagem novamente.Layout (" + layout + ") ! Parametros: ";
}
inline std::string TotalParametros(int total) {
    return "Total parametros: " + std::to_string(total);
}
// The cause goes last, after a blank line, so it may span several lines itself. With "12", "Caixa"
// and a cause, the second line reads "12 - Caixa!".
inline std::string ErroLayout(const std::string& idLayout, const std::string& descricao,
                              const std::string& erro) {
    return "Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r" + idLayout + " - " +
           descricao + "!\r\r" + erro;
}
// The runtime's text of an operation given up on purpose (inactive layout, no free file name).
inline const char* const kOperacaoAbortada = "Operation aborted";
inline std::string ArquivoInvalido(const std::string& arquivo) {
    return "Cannot create file \"" + arquivo +
           "\". The filename, directory name, or volume label syntax is incorrect";
}

}  // namespace mensagens_etiqueta
