/*
 * Prints a label layout kept in the database. ImprimirLayout picks the ZPL text for the printer's
 * resolution, runs the layout's statement with the values collected in the list, and fills and
 * sends one label per row. EnviarImpressora carries each text to a port or, for GENERIC, to the
 * spooler. The values must be added before ImprimirLayout runs, because each name in the statement
 * is looked up in the list. Port failures are thrown, while trouble on a spooler queue is only
 * left in the thread's EstadoImpressora, so a caller has to look there too.
 */
#include "labels/etiqueta_zpl.h"

#include <QString>
#include <QtGlobal>

#include "frame/funcoes.h"
#include "labels/estado_impressora.h"
#include "labels/mensagens_etiqueta.h"
#include "labels/preenche_zpl.h"
#include "platform/db/query.h"
#include "platform/i18n/text.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"

namespace msg = mensagens_etiqueta;

namespace {

// A code outside these five, such as the 0 of an entry never given a type, raises db::Error;
// ImprimirLayout turns that into the operator's message about the parameter.
db::DataType TipoDoCodigo(uint8_t tipo) {
    switch (tipo) {
        case ftString:
            return db::DataType::String;
        case ftInteger:
            return db::DataType::Integer;
        case ftFloat:
            return db::DataType::Float;
        case ftDate:
            return db::DataType::Date;
        case ftDateTime:
            return db::DataType::DateTime;
        default:
            throw db::Error("unsupported data type " + std::to_string(tipo));
    }
}

}  // namespace

std::string TextoLayout(double idLayout) {
    return db::formatFloat(idLayout);
}

// An entry must not be null, since GetParam reads the name of each one it passes.
int TParametrosEtiquetaList::Add(std::unique_ptr<TParametrosEtiqueta> parametro) {
    itens_.push_back(std::move(parametro));
    return int(itens_.size()) - 1;
}

int TParametrosEtiquetaList::Add(const std::string& nome, uint8_t tipoDados,
                                 const db::Value& valor) {
    auto p = std::make_unique<TParametrosEtiqueta>();
    p->nome = nome;
    p->tipoDados = tipoDados;
    p->valor = valor;
    return Add(std::move(p));
}

// A negative indice becomes a huge size_t, so at() rejects it like one past the end.
TParametrosEtiqueta* TParametrosEtiquetaList::Get(int indice) const {
    return itens_.at(size_t(indice)).get();
}

TParametrosEtiqueta* TParametrosEtiquetaList::GetParam(const std::string& nome) const {
    const QString procurado = QString::fromStdString(nome).toUpper();
    for (const auto& p : itens_)
        if (QString::fromStdString(p->nome).toUpper() == procurado) return p.get();
    return nullptr;
}

bool TParametrosEtiquetaList::ImprimirLayout(const std::string& porta, const std::string& sqlFixa,
                                             const std::string& resolucao, double idLayout) {
    const std::string layout = TextoLayout(idLayout);

    std::string codigo = resolucao;
    // Without an override the station's row decides, and a station with no row counts as code 1,
    // the 203 text. A row holding 2 picks LAYOUT_ETIQUETA_300dpi.
    if (codigo.empty()) {
        db::Query r("Data_Base");
        r.addSql(" select B.RESOLUCAO_IMPRESSORA_ZEBRA ");
        r.addSql("   from korav_pcp.parametro_balanca b ");
        r.addSql("  where b.codigo_empresa = :codigo_empresa ");
        r.addSql("    and b.estacao = :estacao ");
        r.param("codigo_empresa").setAsInteger(EmpresaAtual().toInt());
        r.param("estacao").setAsString(NomeEstacao());
        r.open();
        codigo = r.isEmpty() ? "1" : r.fieldByName("RESOLUCAO_IMPRESSORA_ZEBRA").asString();
    }

    db::Query l("Data_Base");
    l.addSql(
        "SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi ");
    l.addSql("  FROM KORAV_VEN.LAYOUT_EXP L ");
    l.addSql(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP ");
    l.addSql("   AND L.NOVO_LAYOUT = 1 ");
    l.param("ID_LAYOUT_EXP").setAsFloat(idLayout);
    l.open();
    if (l.isEmpty()) throw EEtiqueta(msg::LayoutNaoLocalizado(layout));
    const std::string sqlLayout = l.fieldByName("SQL").asString();
    const std::string zpl203 = l.fieldByName("LAYOUT_ETIQUETA").asString();
    const std::string zpl300 = l.fieldByName("LAYOUT_ETIQUETA_300dpi").asString();
    const std::string zpl600 = l.fieldByName("LAYOUT_ETIQUETA_600dpi").asString();
    // Only the text of the chosen resolution has to be filled: with code 2 an empty 203 or 600
    // text passes.
    if (i18n::trim(sqlLayout).empty()) throw EEtiqueta(msg::SqlVazio(layout));
    if (codigo == "1" && i18n::trim(zpl203).empty()) throw EEtiqueta(msg::ZplVazio("203", layout));
    if (codigo == "2" && i18n::trim(zpl300).empty()) throw EEtiqueta(msg::ZplVazio("300", layout));
    if (codigo == "3" && i18n::trim(zpl600).empty()) throw EEtiqueta(msg::ZplVazio("600", layout));

    // Any other resolution code leaves the text empty: every label is blank and nothing is sent.
    const std::string zpl = codigo == "1"   ? zpl203
                            : codigo == "2" ? zpl300
                            : codigo == "3" ? zpl600
                                            : "";

    db::Query q("Data_Base");
    q.setSql(sqlFixa.empty() ? sqlLayout : sqlFixa);
    // The names are all checked before a value is bound, so GetParam cannot return null in the
    // loop below. Entries the statement does not use are ignored.
    for (const db::Param& p : q.params())
        if (!GetParam(p.name())) throw EEtiqueta(msg::ParametroNaoPrevisto(p.name(), layout));
    for (db::Param& p : q.params()) {
        const TParametrosEtiqueta* e = GetParam(p.name());
        try {
            p.setDataType(TipoDoCodigo(e->tipoDados));
            p.setValue(e->valor);
            (void)p.bindable();  // the value must take the declared type now, not at open
        } catch (const std::exception&) {
            throw EEtiqueta(msg::ProblemaParametro(p.name(), e->valor.toString(), e->tipoDados));
        }
    }
    q.open();

    // The layout's use is stamped after the send, so a row whose send throws is not counted and
    // ends the run; labels of earlier rows have already been sent by then.
    for (q.first(); !q.eof(); q.next()) {
        std::vector<TColunaEtiqueta> colunas;
        colunas.reserve(size_t(q.fieldCount()));
        for (int c = 0; c < q.fieldCount(); ++c) {
            const db::Field campo = q.field(c);
            colunas.emplace_back(campo.name(), campo.asString());
        }
        const std::string etiqueta = PreencheEtiqueta(zpl, colunas);
        EnviarImpressora(etiqueta, porta);
        RegistraUsoLayout("Data_Base", idLayout);
    }
    return true;
}

void EnviarImpressora(const std::string& texto, const std::string& porta) {
    if (i18n::trim(texto).empty()) return;
    if (i18n::upper(porta) == "GENERIC") {
        EnviarSpoolRaw("Generic", texto);
        return;
    }
    print::Port saida;
    print::Status aberta;
    // TSPRN must match exactly, unlike GENERIC; another spelling of it is looked up as a port
    // path.
    if (porta == "TSPRN") {
        aberta = saida.openDriverText(msg::kNomeDocumentoRaw);
    } else {
        aberta = saida.open(settings::portPath(porta));
    }
    if (!aberta.ok()) {
        qWarning("label port %s: %s", porta.c_str(), aberta.detail.c_str());
        // No port at all is the workstation's configuration, not its printer's trouble.
        if (aberta.stage == print::Stage::Prepare) throw EEtiqueta(msg::AbrirConexao(porta));
        // Leaves the reason in the thread's state for the worker, unless an earlier one is already
        // there.
        RegistraFalhaPorta(aberta, true);
        throw EImpressora(msg::AbrirPorta(porta));
    }
    const print::Status escrita = EnviaComEstado(saida, texto + "\r\n", porta);
    // The port is closed before the write's result is judged, so a failed write does not skip the
    // close. If both fail, both are logged but the operator gets the close message.
    const print::Status fechada = saida.close();
    if (!escrita.ok()) qWarning("label port %s: %s", porta.c_str(), escrita.detail.c_str());
    if (!fechada.ok()) {
        qWarning("label port %s: %s", porta.c_str(), fechada.detail.c_str());
        RegistraFalhaPorta(fechada, false);
        throw EImpressora(msg::kFecharConexao);
    }
    if (!escrita.ok()) {
        RegistraFalhaPorta(escrita, false);
        throw EImpressora(msg::kEnviarDados);
    }
}

void EnviarSpoolRaw(const std::string& nomeImpressora, const std::string& texto) {
    const QString fragmento = QString::fromStdString(nomeImpressora).toUpper();
    // The first name containing the fragment wins: "Generic" matches "plant_generic_2". When none
    // matches, the printer already current takes the job.
    for (const std::string& nome : print::printers())
        if (QString::fromStdString(nome).toUpper().contains(fragmento)) {
            print::setCurrentPrinter(nome);
            break;
        }
    EnviaFilaComEstado(print::currentPrinter(), msg::kNomeDocumentoRaw, texto);
}
