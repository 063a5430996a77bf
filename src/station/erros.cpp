/*
 * Defines the station's fixed error texts, pairs each with its number in a list, builds the two
 * messages that carry values of the moment, and reads the number back out of a stored text. The
 * two directions depend on one layout: "ERROR_", four digits, then the text. A message that breaks
 * this layout can no longer be turned back into its number by CodigoDaMensagem.
 */
#include "station/erros.h"

#include <QString>

#include "platform/i18n/format.h"

namespace erros {

#define KORAV_ERRO(n, texto) const std::string ERROR_##n = "ERROR_" #n ": " texto
KORAV_ERRO(0001, "Não leitura de pré-etiqueta na balança");
KORAV_ERRO(0002, "Não leitura de peso na balança");
KORAV_ERRO(0003, "Peso fora do range ou diferente com o primário");
KORAV_ERRO(0004, "Código não gerado no encaixotamento (Caixa não existe)");
KORAV_ERRO(0005, "Código com etiqueta de caixa gerada (Caixa já utilizada)");
KORAV_ERRO(0006, "Código sem ordem de produção");
KORAV_ERRO(0007, "Peso médio não coincide com pesagem");
KORAV_ERRO(0008, "Peso abaixo do permitido");
KORAV_ERRO(0009, "Peso acima do permitido");
KORAV_ERRO(0010, "Não leitura de quantidade de peças");
KORAV_ERRO(0011, "Quantidade de peças abaixo do permitido");
KORAV_ERRO(0012, "Quantidade de peças acima do permitido");
KORAV_ERRO(0013, "Quantidade de OP acima do permitido");
KORAV_ERRO(0014, "Linha de produção não está ativa ou não pertence a linha automática");
KORAV_ERRO(0015, "Utilização de peso padrão fora do limite mínimo e máximo permitidos");
KORAV_ERRO(0016, "Item já concluído!");
KORAV_ERRO(0017,
           "Quantidade de peça informada ultrapassou a quantidade restante possível em relação a "
           "matéria prima que entrou na produção!");
KORAV_ERRO(0018, "Coleta de amostra não realizada!");
KORAV_ERRO(0019, "Layout de etiqueta com diferença no tamanho de caracteres permitidos.");
KORAV_ERRO(0020, "Caixa selecionada para amostra.");
KORAV_ERRO(0021, "Esta O.P já atingiu a quantidade de peso programada para este produto!");
KORAV_ERRO(0022, "Falta pesar o restante da O.P");
KORAV_ERRO(0023, "Não leitura de pré-etiqueta na Aplipack");
KORAV_ERRO(9992, "Erro na impressão da etiqueta testeira");
KORAV_ERRO(9993, "Erro ao montar estrutura de leitura: Quantidade de tag's divergente");
KORAV_ERRO(9994, "Erro ao buscar nomes da tag's na tabela de parâmetros");
KORAV_ERRO(9995, "Tag referente ao servidor divergente ou não parametrizada");
KORAV_ERRO(9996, "Tag referente ao identificador de leitura divergente ou não parametrizada");
KORAV_ERRO(9997, "Tag referente aos dados da balança divergente ou não parametrizada");
KORAV_ERRO(9998, "Tag referente a confirmação de leitura divergente ou não parametrizada");
KORAV_ERRO(9999, "Erro geral");
#undef KORAV_ERRO

const std::vector<Codigo>& todos() {
    // Built on the first call and kept for the rest of the run. The entries point at the constants
    // above instead of copying them.
    static const std::vector<Codigo> lista = {
        {1, &ERROR_0001},    {2, &ERROR_0002},    {3, &ERROR_0003},    {4, &ERROR_0004},
        {5, &ERROR_0005},    {6, &ERROR_0006},    {7, &ERROR_0007},    {8, &ERROR_0008},
        {9, &ERROR_0009},    {10, &ERROR_0010},   {11, &ERROR_0011},   {12, &ERROR_0012},
        {13, &ERROR_0013},   {14, &ERROR_0014},   {15, &ERROR_0015},   {16, &ERROR_0016},
        {17, &ERROR_0017},   {18, &ERROR_0018},   {19, &ERROR_0019},   {20, &ERROR_0020},
        {21, &ERROR_0021},   {22, &ERROR_0022},   {23, &ERROR_0023},   {9992, &ERROR_9992},
        {9993, &ERROR_9993}, {9994, &ERROR_9994}, {9995, &ERROR_9995}, {9996, &ERROR_9996},
        {9997, &ERROR_9997}, {9998, &ERROR_9998}, {9999, &ERROR_9999},
    };
    return lista;
}

std::string Erro0019(const std::string& codigoLido) {
    return ERROR_0019 + ": " + codigoLido;
}

// Writes its own text and does not use the constant ERROR_0022, so a change of wording there does
// not reach this message. The prefix is the same, and the number still reads back as 22.
std::string Erro0022(const std::string& idOrdem, double pesoRestante) {
    return "ERROR_0022: Operação não permitida! A O.P ( " + idOrdem + " ), falta pesar " +
           i18n::formatGrouped(pesoRestante, 2) + " Kg, é necessário concluir a mesma!";
}

int CodigoDaMensagem(const std::string& mensagem) {
    QString texto = QString::fromStdString(mensagem).trimmed();
    if (!texto.contains("ERROR")) return 0;
    bool ok = false;
    // The position is fixed after trimming: in "ERROR_0010: ..." characters 6 to 9 are "0010",
    // read in base 10 as 10. With other text before the prefix these characters are no number and
    // the result is 0.
    int codigo = texto.mid(6, 4).toInt(&ok);
    return ok ? (codigo & 0xFFFF) : 0;
}

}  // namespace erros
