// The weighing window against a scale reached over TCP, as plants put their scales behind
// serial-to-Ethernet converters: the demo workstation's scale item becomes a TCP server on
// loopback that this test plays (streaming, packing readings, dropping, falling silent, sending
// noise on command), the pre-label reader stays a pseudo-terminal on COM3, and a real window
// (offscreen) runs the station on the embedded demo plant in memory.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <random>

#include "planta_demo.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"
#include "support/pty.h"

namespace {

constexpr const char* kLinhaSerial = "LINHA 04 - LEITOR SERIAL E BALANÇA";

// The demo reader's code of a line-4 pre-label: product 300501, 10 pieces.
std::string Codigo(int preEtiqueta) {
    return "000300501" + QString::number(preEtiqueta).rightJustified(10, '0').toStdString() +
           "00010%";
}

// Six digits with three implied decimals, as the scale writes its weight field.
std::string Campo(int gramas) {
    return QString::number(gramas).rightJustified(6, '0').toStdString();
}

// A scale behind a serial-to-Ethernet converter: a TCP server sending its reading every 20 ms,
// two to four readings packed into one send now and then. A reading is STX, an optional prefix,
// the six-digit weight field, a blank, the stability character "E" and ETX.
class EscalaTcp {
  public:
    EscalaTcp() {
        QObject::connect(&servidor_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = servidor_.nextPendingConnection()) clientes_.push_back(s);
        });
        QObject::connect(&relogio_, &QTimer::timeout, [this] { envia(); });
    }
    ~EscalaTcp() { derruba(); }
    bool escuta(quint16 porta = 0) {
        if (!servidor_.listen(QHostAddress::LocalHost, porta)) return false;
        porta_ = servidor_.serverPort();
        relogio_.start(20);
        return true;
    }
    quint16 porta() const { return porta_; }
    // The scale goes away: its connection closes and nobody answers on its port.
    void derruba() {
        relogio_.stop();
        servidor_.close();
        for (QTcpSocket* s : clientes_) {
            s->abort();
            s->deleteLater();
        }
        clientes_.clear();
    }
    void pesa(int gramas) { campo_ = Campo(gramas); }
    void prefixo(const std::string& p) { prefixo_ = p; }
    void silencio(bool s) { silencio_ = s; }
    void empacota(bool e) { empacota_ = e; }
    // Bytes sent at once, as they are, to every client.
    void envia(const std::string& bytes) {
        for (QTcpSocket* s : clientes_)
            if (s->state() == QAbstractSocket::ConnectedState)
                s->write(bytes.data(), qint64(bytes.size()));
    }
    std::string leitura() const { return "\x02" + prefixo_ + campo_ + " E\x03"; }
    int clientes() const {
        return int(std::count_if(clientes_.begin(), clientes_.end(), [](QTcpSocket* s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    }

  private:
    void envia() {
        if (silencio_) return;
        // Mostly one reading per send; now and then the converter packs 2 to 4 of them.
        int n = 1;
        if (empacota_) n = std::uniform_int_distribution<int>(1, 4)(acaso_);
        std::string pacote;
        for (int i = 0; i < n; ++i) pacote += leitura();
        envia(pacote);
    }
    QTcpServer servidor_;
    std::vector<QTcpSocket*> clientes_;
    QTimer relogio_;
    quint16 porta_ = 0;
    std::string prefixo_;
    std::string campo_ = Campo(6000);
    bool silencio_ = false;
    bool empacota_ = true;
    std::mt19937 acaso_{12345};
};

class PesagemTcp : public ::testing::Test, protected PlantaDemo {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        setenv("TMPDIR", pasta.path().toLocal8Bit().constData(), 1);
        setenv("KORAV_PORTS_COM3", leitor.slavePath().c_str(), 1);
        settings::reload();
        i18n::setNumberFormat({',', '.'});
        ASSERT_TRUE(escala.escuta());
        // The workstation's scale item is reached over TCP: readings of nine characters after
        // the start character (weight at 1, six digits, three decimals; "E" at 8 when stable).
        exec("update korav_pcp__parametro_balanca_item set comunicacao = 'I', porta = NULL, "
             "ip = '127.0.0.1', ip_porta = " +
             std::to_string(escala.porta()) + ", tamanho_buffer = 9");
        janelaPesagem(1000);
        exec("update korav_pcp__parametro_balanca set porta_impressora_1 = NULL");
        setenv("ClientName", "ESTACAO-DEMO", 1);
        ui::setAnswerer([this](const ui::Box& r) {
            avisos.push_back(r.text);
            return ui::Result::Ok;
        });
        ui::setModalHook([](QDialog& d) { d.reject(); });
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
        janela->cbMonitorar->setChecked(true);
        QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada,
                         [this](const QString& l) {
                             log.push_back(l.toStdString());
                             if (l.endsWith(": ZeraVariaveisThread")) ++ciclos;
                         });
    }
    void TearDown() override {
        if (janela) {
            janela->close();
            delete janela;
        }
        ui::setAnswerer(nullptr);
        ui::setModalHook(nullptr);
        unsetenv("KORAV_PORTS_COM3");
        unsetenv("TMPDIR");
        settings::reload();
        i18n::setNumberFormat({',', '.'});
    }
    void janelaPesagem(int ms) {
        exec("update korav_pcp__linha_producao set timeout_pesagem = " + std::to_string(ms) +
             " where id_linha_producao = 4");
    }
    void iniciaLinha() {
        const int i = janela->DBLookupComboBox1->findText(QString::fromUtf8(kLinhaSerial));
        ASSERT_GE(i, 0);
        janela->DBLookupComboBox1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        janela->btnInicio->click();
        ASSERT_TRUE(janela->thread()) << (avisos.empty() ? "" : avisos.back());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ciclos >= 1 && escala.clientes() == 1; }, 10000));
    }
    struct Linha {
        std::string leitura, mensagem;
    };
    // One box: the reader sends its code; the row it left once the next cycle began.
    Linha caixa(const std::string& codigo) {
        const int ciclo = ciclos;
        leitor.write(codigo + "\r");
        if (!QTest::qWaitFor([&] { return ciclos > ciclo || janela->thread() == nullptr; }, 20000))
            return {"", "(no outcome)"};
        db::Query q("Data_Base");
        q.setSql(
            "select string_plc, mensagem_erro from korav_pcp.producao_automatica order by "
            "id_producao_automatica desc");
        q.open();
        return {q.fieldByName("string_plc").asString(), q.fieldByName("mensagem_erro").asString()};
    }
    int registros(const std::string& trecho) const {
        return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.find(trecho) != std::string::npos;
        }));
    }

    QTemporaryDir pasta;
    support::Pty leitor;
    EscalaTcp escala;
    TF_ProducaoAutomatizada* janela = nullptr;
    std::vector<std::string> avisos;
    std::vector<std::string> log;
    int ciclos = 0;
};

TEST_F(PesagemTcp, PackedReadingsEveryBoxIsBookedWithItsOwnWeight) {
    iniciaLinha();
    for (int i = 0; i < 40; ++i) {
        // Each box weighs differently; the scale shows it once the box is on the plate, just
        // before its pre-label reaches the reader.
        const int gramas = 5500 + 10 * i;
        escala.pesa(gramas);
        const Linha l = caixa(Codigo(40101 + i));
        EXPECT_EQ(l.leitura, Codigo(40101 + i) + std::to_string(gramas) + "g") << "box " << i;
        EXPECT_EQ(l.mensagem, "Gerado Lote Entrada") << "box " << i;
    }
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->Finished());
}

TEST_F(PesagemTcp, AScaleThatDropsWeighsNothingUntilItIsBackAndASilentScaleNothingAtAll) {
    janelaPesagem(300);
    iniciaLinha();
    escala.pesa(5600);
    EXPECT_EQ(caixa(Codigo(40101)).leitura, Codigo(40101) + "5600g");

    // Gone for ten seconds: the boxes meanwhile get no weight, not the last one received.
    const quint16 porta = escala.porta();
    escala.derruba();
    ASSERT_TRUE(QTest::qWaitFor([&] { return registros("perdida") == 1; }, 5000));
    QElapsedTimer fora;
    fora.start();
    for (int i = 0; i < 3; ++i) {
        const Linha l = caixa(Codigo(40102 + i));
        EXPECT_EQ(l.leitura, Codigo(40102 + i)) << "box " << i;
        EXPECT_EQ(l.mensagem, erros::ERROR_0002) << "box " << i;
    }
    QTest::qWait(std::max<int>(0, 10000 - int(fora.elapsed())));

    // Back on the same port: the station connects again by itself and weighs again.
    ASSERT_TRUE(escala.escuta(porta));
    escala.pesa(5700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return registros("reconectada") == 1; }, 10000));
    const Linha depois = caixa(Codigo(40105));
    EXPECT_EQ(depois.leitura, Codigo(40105) + "5700g");
    EXPECT_EQ(depois.mensagem, "Gerado Lote Entrada");
    EXPECT_EQ(registros("perdida"), 1) << "one log line for the whole episode";
    EXPECT_EQ(registros("Balança 127.0.0.1:" + std::to_string(porta) + " reconectada"), 1);

    // Connected and silent for the whole window: no weight, not the box before's.
    escala.silencio(true);
    QTest::qWait(100);
    const Linha muda = caixa(Codigo(40106));
    EXPECT_EQ(muda.leitura, Codigo(40106));
    EXPECT_EQ(muda.mensagem, erros::ERROR_0002);
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->Finished()) << "no restart was needed";
}

TEST_F(PesagemTcp, BytesOfEveryValueKeepTheirPositionsAndBadStreamsNeverWeighABox) {
    // Two bytes of 0x80 or more before the weight: the field is at position 3, each byte one
    // character of the reading.
    exec("update korav_pcp__parametro_balanca set posicoes_peso = 3, posicoes_estab = 10");
    exec("update korav_pcp__parametro_balanca_item set tamanho_buffer = 11");
    janelaPesagem(300);
    escala.prefixo("\xB0\xE9");
    iniciaLinha();
    escala.pesa(5650);
    EXPECT_EQ(caixa(Codigo(40101)).leitura, Codigo(40101) + "5650g");

    std::mt19937 acaso(7);
    auto ruido = [&](size_t n) {
        std::string r(n, '\0');
        for (char& c : r) c = char(std::uniform_int_distribution<int>(0, 255)(acaso));
        return r;
    };
    // 1 MiB of noise in the middle of a box, then the scale's readings again.
    const int ciclo = ciclos;
    leitor.write(Codigo(40102) + "\r");
    QTest::qWait(100);
    escala.envia(ruido(1 << 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ciclos > ciclo; }, 20000));
    escala.pesa(5660);
    const Linha depoisDoRuido = caixa(Codigo(40103));
    EXPECT_EQ(depoisDoRuido.leitura, Codigo(40103) + "5660g");
    EXPECT_EQ(depoisDoRuido.mensagem, "Gerado Lote Entrada");

    // Streams that carry no whole reading: the box is refused, never weighed by an older one.
    escala.silencio(true);
    QTest::qWait(100);  // what the scale sent before lands first
    const std::string meia = escala.leitura().substr(0, 6);
    struct Caso {
        const char* nome;
        std::string fluxo;
    } ruins[] = {
        {"only noise", ruido(4096)},
        {"only half readings", meia + meia + meia + meia + meia},
        {"a reading cut short by the next", escala.leitura().substr(0, 8) + escala.leitura()},
    };
    int n = 0;
    for (const Caso& c : ruins) {
        const int antes = ciclos;
        const std::string codigo = Codigo(40104 + n++);
        leitor.write(codigo + "\r");
        QTest::qWait(50);
        escala.envia(c.fluxo);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ciclos > antes; }, 20000)) << c.nome;
        db::Query q("Data_Base");
        q.setSql(
            "select string_plc, mensagem_erro from korav_pcp.producao_automatica order by "
            "id_producao_automatica desc");
        q.open();
        EXPECT_EQ(q.fieldByName("mensagem_erro").asString(), erros::ERROR_0002) << c.nome;
        // A rejected reading weighs 0 at most: nothing from before the window.
        const std::string plc = q.fieldByName("string_plc").asString();
        EXPECT_TRUE(plc == codigo || plc == codigo + "0g") << c.nome << ": " << plc;
    }

    // A thousand readings in one send, the last one the box's weight: that one weighs it.
    {
        const int antes = ciclos;
        leitor.write(Codigo(40110) + "\r");
        QTest::qWait(50);
        std::string mil;
        for (int i = 0; i < 999; ++i) mil += "\x02\xB0\xE9" + Campo(5000 + i) + " E\x03";
        escala.pesa(5680);
        mil += escala.leitura();
        escala.envia(mil);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ciclos > antes; }, 20000));
        EXPECT_EQ(texto("select string_plc from korav_pcp.producao_automatica order by "
                        "id_producao_automatica desc"),
                  Codigo(40110) + "5680g");
    }
    // A reading longer than the decoder's buffer: its first characters are the reading.
    {
        escala.pesa(5690);
        const int antes = ciclos;
        leitor.write(Codigo(40111) + "\r");
        QTest::qWait(50);
        escala.envia(escala.leitura() + std::string(500, '7') + "\x03");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ciclos > antes; }, 20000));
        EXPECT_EQ(texto("select string_plc from korav_pcp.producao_automatica order by "
                        "id_producao_automatica desc"),
                  Codigo(40111) + "5690g");
    }
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->Finished());
}

}  // namespace
