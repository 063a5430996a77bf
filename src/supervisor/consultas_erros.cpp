// Statements of /api/errors.
#include "supervisor/consultas.h"

namespace supervisor::consultas {

// The day's rejections per line (0 for rows without one) and code, with one of the code's texts.
std::string ErrosDoDia() {
    return "select nvl(pa.id_linha_producao, 0) id_linha_producao,\n"
           "       substr(pa.mensagem_erro, 1, 10) codigo, count(*) quantidade,\n"
           "       max(pa.mensagem_erro) mensagem\n"
           "  from korav_pcp.producao_automatica pa\n"
           " where pa.data_criacao >= :dia\n"
           "   and pa.data_criacao < :dia + 1\n"
           "   and pa.mensagem_erro like 'ERROR%'\n"
           " group by nvl(pa.id_linha_producao, 0), substr(pa.mensagem_erro, 1, 10)\n"
           " order by 1, 2";
}

}  // namespace supervisor::consultas
