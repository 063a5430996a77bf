// Statements of the station's state row, read by the plant's supervisor.
#include "station/consultas.h"

namespace consultas {

// "since" stays while the state is the same, so a refresh keeps the time the state began.
std::string AtualizaEstadoEstacao() {
    return "update korav_pcp.estado_estacao\n"
           "   set desde = case when estado = :estado then desde else sysdate end,\n"
           "       estado = :estado,\n"
           "       ultima_caixa = nvl(:ultima_caixa, ultima_caixa),\n"
           "       nome_host = :nome_host,\n"
           "       versao = :versao,\n"
           "       atualizado = sysdate\n"
           " where estacao = :estacao\n"
           "   and id_linha_producao = :id_linha_producao";
}

std::string InsereEstadoEstacao() {
    return "insert into korav_pcp.estado_estacao\n"
           "  (estacao, id_linha_producao, estado, desde, ultima_caixa, nome_host, versao,\n"
           "   atualizado)\n"
           "values\n"
           "  (:estacao, :id_linha_producao, :estado, sysdate, :ultima_caixa, :nome_host, :versao,\n"
           "   sysdate)";
}

}  // namespace consultas
