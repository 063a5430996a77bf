#pragma once
// The label subsystem's test bench: an in-memory ERP adopted by "Data_Base" with the company,
// the workstation and a production line, a private temporary folder (the labels folder lives in
// it), the operator's messages answered and recorded, and the confirmation pause counted instead
// of waited.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../frame/fixture.h"
#include "frame/mensagempadrao.h"
#include "labels/gera_etiqueta_producao.h"
#include "platform/db/query.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "support/pg_erp.h"

struct MensagemVista {
    std::string texto;
    int fonte = 0;
    bool som = false;
    bool operator==(const MensagemVista& o) const {
        return texto == o.texto && fonte == o.fonte && som == o.som;
    }
};
inline std::ostream& operator<<(std::ostream& os, const MensagemVista& m) {
    return os << "{\"" << m.texto << "\", " << m.fonte << ", " << m.som << "}";
}

// SQL text of a value for fixture rows: NULL or a quoted literal.
inline std::string Sql(const std::string& texto) {
    std::string s = "'";
    for (char c : texto) {
        s += c;
        if (c == '\'') s += '\'';
    }
    return s + "'";
}

inline std::string LerArquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EtiquetaFixture : public ::testing::Test {
  protected:
    // A suite on the ERP on PostgreSQL (its tables empty, as the embedded fixture's are).
    virtual bool noServidor() const { return false; }
    void SetUp() override {
        if (noServidor()) {
            if (!support::PgErp::server())
                GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
            support::PgErp::connect(database, "postgres", false);
            erp.redirect = [this](const std::string& sql) { support::PgErp::exec(database, sql); };
        } else {
            database.adopt(erp.handle);
        }
        char modelo[] = "/tmp/korav-labels-XXXXXX";
        dir = ::mkdtemp(modelo);
        ::setenv("TMPDIR", dir.c_str(), 1);
        ::setenv("ClientName", "ESTACAO-TESTE", 1);
        settings::reload();
        settings::filePath();  // the settings are loaded here, not on a label worker
        erp.exec(
            "insert into korav_fis__empresa (codigo_empresa, razao_social, sif) values (1, "
            "'Frigorífico Teste', '2525')");
        erp.exec("select korav__pkg_korav__set_empresa(1)");
        erp.exec(
            "insert into korav_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, "
            "codigo_fabrica) values (1, 1, 'LINHA 01', '7')");
        TGeraEtiquetaTesteira::DefinirPausa([this](std::chrono::milliseconds d) {
            EXPECT_EQ(d.count(), 800);
            ++pausas;
        });
        ui::setModalHook([this](QDialog& d) {
            auto& f = dynamic_cast<TF_MensagemPadrao&>(d);
            // The window may show the messages' carriage returns as line feeds: read both as one.
            QString texto = f.lblMsg->text();
            texto.replace("\r\n", "\r").replace('\n', '\r');
            mensagens.push_back(
                {texto.toStdString(), f.lblMsg->font().pointSize(), f.DisparaSomErro});
            f.btnOk->click();
        });
    }
    void TearDown() override {
        TGeraEtiquetaTesteira::AguardarTodos(std::chrono::seconds(30));
        ui::setModalHook({});
        TGeraEtiquetaTesteira::DefinirPausa({});
        print::setCurrentPrinter("");
        database.close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        ::unsetenv("TMPDIR");
    }

    std::string pastaEtiquetas() const { return dir + "/KORAV/"; }
    std::string porta(const std::string& nome) const { return dir + "/" + nome; }

    // A ZPL layout (NOVO_LAYOUT 1) with its statement and the 203/300/600 dpi texts.
    void LayoutZpl(int id, const std::string& sql, const std::string& zpl203,
                   const std::string& zpl300 = "", const std::string& zpl600 = "") {
        erp.exec(
            "insert into korav_ven__layout_exp (id_layout_exp, descricao, sql, ativo, "
            "novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi) "
            "values (" +
            std::to_string(id) + ", 'LAYOUT " + std::to_string(id) + "', " + Sql(sql) + ", 1, 1, " +
            Sql(zpl203) + ", " + Sql(zpl300) + ", " + Sql(zpl600) + ")");
    }
    // A field-based layout; ativo is SQL ("1", "0", "NULL").
    void LayoutCampos(int id, const std::string& sql, const std::string& ativo = "1") {
        erp.exec(
            "insert into korav_ven__layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout) "
            "values (" +
            std::to_string(id) + ", 'CAMPOS " + std::to_string(id) + "', " + Sql(sql) + ", " +
            ativo + ", 0)");
    }
    void Registro(int idRegistro, int idLayout, int ordem, int fixo) {
        erp.exec(
            "insert into korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, "
            "ordem, fixo) values (" +
            std::to_string(idRegistro) + ", " + std::to_string(idLayout) + ", " +
            std::to_string(ordem) + ", " + std::to_string(fixo) + ")");
    }
    // formato "" is NULL.
    void Campo(int idRegistro, int ordem, const std::string& tipo, const std::string& formato,
               int tamanho, const std::string& conteudo, int eliminaEspaco) {
        erp.exec(
            "insert into korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, "
            "ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio) values (" +
            std::to_string(++campos) + ", " + std::to_string(idRegistro) + ", " +
            std::to_string(ordem) + ", " + Sql(tipo) + ", " +
            (formato.empty() ? "NULL" : Sql(formato)) + ", " + std::to_string(tamanho) + ", " +
            Sql(conteudo) + ", 'CAMPO', " + std::to_string(eliminaEspaco) + ")");
    }

    // A reprocessed box: lot entry 50 cancelled by the reprocessing, with three movements today
    // and one yesterday; the request points at it.
    void Reprocessamento(TEtiqueta& etq) {
        erp.exec(
            "insert into korav_pcp__lote_entrada (id_lote_entrada, numero_caixa, reprocessamento, "
            "cancelado) values (50, '000050', 1, 1)");
        erp.exec(
            "insert into korav_pcp__conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, "
            "data_criacao) values (1, 50, korav_sysdate()), (2, 50, korav_sysdate()), "
            "(3, 50, korav_sysdate()), (9, 50, korav_sysdate() - 1)");
        etq.reprocessamento = 1;
        etq.idLoteAnteriorRep = db::Value(50.0);
    }
    // "reprocessamento/cancelado/movements left" of lot entry 50.
    std::string EstadoReprocessamento() {
        db::Query q("Data_Base");
        q.setSql(
            "select le.reprocessamento || '/' || le.cancelado || '/' || (select count(*) from "
            "korav_pcp.conta_corrente_lote c where c.id_lote_entrada = 50) E from "
            "korav_pcp.lote_entrada le where le.id_lote_entrada = 50");
        q.open();
        return q.fieldByName("E").asString();
    }

    TEtiqueta Pedido(double layout, const std::string& portaImpressora) {
        TEtiqueta etq;
        etq.imprimeTesteira = true;
        etq.qtdEtiquetas = 1;
        etq.numeroCaixa = "000123";
        etq.idLinhaProducao = 1;
        etq.idLayoutImpressao = layout;
        etq.portaImpressora = portaImpressora;
        return etq;
    }

    ErpFixture erp;
    db::Database database{"Data_Base"};
    std::string dir;
    std::vector<MensagemVista> mensagens;
    std::atomic<int> pausas{0};
    int campos = 0;
};
