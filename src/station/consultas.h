#pragma once
// The station's statements, as Oracle takes them, one function per statement of the window. The
// window sets them on its queries; the reading thread copies their text.
#include <string>

namespace consultas {

// The window's own statements.
std::string Q_Empresa();
// umaLinha: the text for a chosen line (id_linha_producao not 0), read through the line's index.
std::string MainTable(bool umaLinha = false);
std::string Q_Processo();
std::string Q_Parametros();
std::string Q_ParametrosProducao();
std::string Q_ValidaTodasLinhasAplipack();
std::string Q_ListError();

// Order lookup.
std::string Q_Prioridade_OP();
std::string Q_OrdemProducaoDefault();
std::string Q_OrdemProducao();
std::string Q_DetalhesProduto();
std::string Q_Tara();
std::string Q_ValidarEtiqueta();
std::string Q_DestinoControlePeca();
// The product of the line's most urgent open order item (none when the line has no open order).
std::string ProdutoDaLinha();

// The cycle: line check, pre-label, rows.
std::string Q_LinhaProducao();
std::string PreEtiquetaDaCaixa();
std::string PreEtiquetaPorIdAlfa();
std::string CaixaJaUtilizada();
std::string Q_InsereLoteEntrada();
std::string Q_InsereProducao_Automatica();
std::string NovoIdProducaoAutomatica();
std::string NovoIdLoteEntrada();

// The station's OPC item names.
std::string Q_ParametrosPLC();

// The station's scales.
std::string Q_Balanca();
std::string Q_ListaBalanca();

// The box label's layout.
std::string Q_Layout_Ordem();
std::string Q_Layout();

// A booked box's label printed again: the box's lot entry and booked row, by its box number; a
// station row by its id (a refused box's number is its row's id).
std::string CaixaParaReimprimir();
std::string LinhaDaEstacaoPorId();

// The station's state row, read by the plant's supervisor.
std::string AtualizaEstadoEstacao();
std::string InsereEstadoEstacao();

// Filled in by the parts that use them (empty until then).
std::string Q_Aux();

// Export lot separation.
std::string Q_DestinoOP();
std::string Q_LoteSeparacao();
std::string Q_PreEtiquetaQtdAmostra();
std::string Q_PreEtiqueta();
std::string Q_BuscaOPAtiva();
std::string Q_InsereLoteSeparacao();
std::string Q_AlteraPreEtiqueta();
std::string FechaLoteSeparacao();
std::string AtualizaLoteSeparacao();
std::string UltimaSequenciaLote();
std::string TravaProdutoLote();
std::string LoteDaPreEtiqueta();
std::string TravaUltimoLoteDoDia();

}  // namespace consultas
