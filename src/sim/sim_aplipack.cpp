// korav-sim aplipack: the Aplipack conveyor's server. The station connects to it as a client and
// receives one text message per box; nothing comes back, so the outcome of a box is read from the
// station row it left in the database. Messages come from the command line or are made from a
// demo database's pre-labels; the server misbehaves on command (drops, restarts, repeats, noise).
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/server.h"
#include "sim/demo_db.h"
#include "sim/sim.h"

namespace sim {
namespace {

// Printed after the program name by usage() and listed by main() among the commands, so it starts
// with the subcommand's own name.
const char* kUsage =
    "aplipack --port P [options] [MESSAGE...]   the Aplipack conveyor's server\n"
    "      --host H             address to listen on (default 127.0.0.1); --port 0 takes a free\n"
    "                           port, told on stderr\n"
    "      --db FILE --boxes N  make N messages from an ERP database's pre-labels instead (good\n"
    "                           boxes mixed with a used pre-label, an unknown identifier, a\n"
    "                           \"NO LEIDO\" message and a weight out of range), and read each\n"
    "                           box's station row back from FILE\n"
    "      --db FILE            with MESSAGEs: read their station rows back from FILE\n"
    "      --interval MS        pause between boxes, after a box's row (default 1500)\n"
    "      --connect-wait S     wait S seconds for the station to connect (default 60)\n"
    "      --row-wait S         wait S seconds for a box's station row (default 60)\n"
    "    misbehaviour:\n"
    "      --drop-after K       close the station's connection after every K boxes, then serve\n"
    "                           the station's next connection\n"
    "      --down MS            with --drop-after, also stop listening for MS (a server restart)\n"
    "      --repeat K           send box K's message a second time (the station must take it "
    "once)\n"
    "      --garbage K          after box K, one message of 25 random bytes\n"
    "    a message, 25 characters (1-based): \"AP\" (the terminal's message type) at 1-2, the\n"
    "    pre-label's 7-character id_alfa at 3-9, a blank at 10, the product in 6 digits at 11-16,\n"
    "    the pieces in 3 digits at 17-19, a blank at 20 and the kilograms weighed, with a point,\n"
    "    in 5 characters at 21-25 (\"9.875\", \"19.40\", \"123.4\"); an unread pre-label is\n"
    "    \"APNO LEIDO\" followed by the product, the pieces, a blank and the kilograms\n"
    "    prints \"box N: MESSAGE -> OUTCOME\" per box (the rows' messages with --db) and a "
    "summary;\n"
    "    exit 0 when every box got its station row (with --db) or every message was sent";

int usage() {
    std::fprintf(stderr, "usage: korav-sim %s\n", kUsage);
    return 2;
}

// Notes go to stderr, which leaves stdout with only the box lines, the garbage lines and the
// summary.
void note(const std::string& text) {
    std::fprintf(stderr, "korav-sim aplipack: %s\n", text.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------------
// Messages made from the database.

// Kilograms in the message's five characters: three decimals below 10 kg, two below 100, one above.
std::string kilos(long long grams) {
    // The digits beyond the field are cut, not rounded: 9875 gives "9.875", 19400 gives "19.40"
    // and 123456 gives "123.4". From 1000 kg on the text would need more than five characters.
    char buf[32];
    if (grams < 10000)
        std::snprintf(buf, sizeof buf, "%lld.%03lld", grams / 1000, grams % 1000);
    else if (grams < 100000)
        std::snprintf(buf, sizeof buf, "%lld.%02lld", grams / 1000, grams % 1000 / 10);
    else
        std::snprintf(buf, sizeof buf, "%lld.%01lld", grams / 1000, grams % 1000 / 100);
    return buf;
}

std::string message(std::string idAlfa, long long product, int pieces, long long grams) {
    // Resizing pads a short id with blanks and cuts a long one, so the fields after it stay in
    // their columns: 2 + 7 + 1 + 6 + 3 + 1 + 5 = 25 characters. padded() never cuts, so the
    // product must fit in 6 digits and the pieces in 3.
    idAlfa.resize(7, ' ');
    return "AP" + idAlfa + " " + padded(product, 6) + padded(pieces, 3) + " " + kilos(grams);
}

std::string notRead(long long product, int pieces, long long grams) {
    // The fixed text takes the ten characters that the type, the id and the blank fill in a normal
    // message, so product, pieces and weight keep their positions.
    return "APNO LEIDO" + padded(product, 6) + padded(pieces, 3) + " " + kilos(grams);
}

// A good box of each of the demo plant's Aplipack products (docs/demo-data.md): pieces and a gross
// weight inside the product's limits once the tare is taken off.
struct GoodBox {
    int pieces;
    // Gross grams, both ends included.
    long long gramsFrom, gramsTo;
};
const std::map<long long, GoodBox> kGoodBoxes = {
    {100205, {6, 19500, 21500}},  // net 14-34 kg (no limits set: 70%-170% of 20), tare 0.91
};
const long long kHeavyGrams = 40000;  // over every Aplipack product's limit

// The sort of box a message stands for: a fresh label with a good weight, a label already booked,
// an id absent from the pre-label table, an unread label, or a fresh label with too much weight.
enum class Kind { Good, Used, Unknown, NotRead, Heavy };

// Repeats every eight boxes, starting with a fresh good box; two messages in a row always differ
// (the station ignores a message equal to the last one it took).
const Kind kMix[] = {Kind::Good, Kind::Used,    Kind::Good, Kind::Unknown,
                     Kind::Good, Kind::NotRead, Kind::Good, Kind::Heavy};

// Builds the whole list before the server starts. Labels are only read, never marked, so a second
// run begins with the same fresh labels unless the station has booked them in between.
std::vector<std::string> messagesFromDatabase(const std::string& file, int port, int boxes) {
    ReadOnlyDb db(file);
    const long long line = supplierLine(db, "Aplipack", port);
    std::vector<PreLabel> fresh;
    // A label is usable only if its product has an entry in kGoodBoxes, since the lookup for a
    // good box throws otherwise, and if its id fills the seven-character field exactly.
    for (const PreLabel& p : freshPreLabels(db, line))
        if (kGoodBoxes.count(p.product) && p.idAlfa.size() == 7) fresh.push_back(p);
    const std::vector<PreLabel> used = usedPreLabels(db, line);
    // The product for messages without a label of their own. Both choices are keys of kGoodBoxes,
    // so the at() in the loop below finds its entry.
    const long long someProduct = fresh.empty() ? kGoodBoxes.begin()->first : fresh[0].product;

    size_t nextFresh = 0, nextUsed = 0;
    // Hands out a fresh label at most once per run. The mix takes five for every eight boxes, four
    // good and one heavy; when they run out, the exception ends the run before the server listens.
    auto takeFresh = [&]() -> const PreLabel& {
        if (nextFresh >= fresh.size())
            throw std::runtime_error("no unused pre-labels left on the Aplipack line of " + file);
        return fresh[nextFresh++];
    };
    long long unknown = 999999;
    // Counts down from Z999999 until an id is missing from the table, and steps past it before
    // returning so that the next call gives another. If Z999999 exists, the first call returns
    // Z999998 and the next search starts at Z999997.
    auto unknownId = [&] {
        for (;; --unknown) {
            const std::string id = "Z" + padded(unknown, 6);
            if (db.rows("SELECT 1 FROM korav_pcp__pre_etiqueta WHERE id_alfa = ?1", {id}).empty()) {
                --unknown;
                return id;
            }
        }
    };

    std::vector<std::string> out;
    for (int i = 0; int(out.size()) < boxes; ++i) {
        Kind kind = kMix[i % (sizeof kMix / sizeof kMix[0])];
        // With nothing booked on the line yet there is no label to reuse, so an unknown id takes
        // the place. It also keeps the modulo by used.size() below from dividing by zero.
        if (kind == Kind::Used && used.empty()) kind = Kind::Unknown;
        const GoodBox& g = kGoodBoxes.at(someProduct);
        switch (kind) {
            case Kind::Good: {
                const PreLabel& p = takeFresh();
                const GoodBox& b = kGoodBoxes.at(p.product);
                // The weight follows from the label id, so the same label gives the same message
                // in another run. For id 100 and the range 19500 to 21500: 3700 % 2001 = 1699, cut
                // to 1690, gives 21190 grams or "21.19". Whole tens of grams lose nothing in the
                // two decimals of the field.
                const long long grams =
                    b.gramsFrom + (p.id * 37) % (b.gramsTo - b.gramsFrom + 1) / 10 * 10;
                out.push_back(message(p.idAlfa, p.product, b.pieces, grams));
                break;
            }
            case Kind::Used: {
                // Used labels are taken in turn and start over when the list ends, so a long run
                // may send one several times.
                const PreLabel& p = used[nextUsed++ % used.size()];
                out.push_back(message(p.idAlfa, p.product, g.pieces, 19400));
                break;
            }
            case Kind::Unknown:
                out.push_back(message(unknownId(), someProduct, g.pieces, 19400));
                break;
            case Kind::NotRead:
                // An unread message has no id to tell it from another one, so the weight moves
                // with the box index: i = 5 gives "19.05" and i = 13 gives "19.13".
                out.push_back(notRead(someProduct, g.pieces, 19000 + 10 * i));
                break;
            case Kind::Heavy: {
                // Uses up a fresh label, so that the weight is what sets this box apart from a
                // good one.
                const PreLabel& p = takeFresh();
                out.push_back(message(p.idAlfa, p.product, g.pieces, kHeavyGrams));
                break;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The station's rows.

struct Row {
    long long id;
    // Both are empty where the column is NULL.
    std::string stringPlc, mensagem;
};

// Reads the station's production rows over its own read-only connection. A new statement runs on
// each call, so rows the station has committed in the meantime show up; callers take lastId()
// before sending and look only at rows above it.
class StationRows {
  public:
    explicit StationRows(const std::string& file) : db_(file) {}
    long long lastId() {
        // An empty table gives 0 instead of NULL, which after() can use as a starting point like
        // any other id.
        return db_.rows(
            "SELECT coalesce(max(id_producao_automatica), 0) "
            "FROM korav_pcp__producao_automatica")[0][0];
    }
    std::vector<Row> after(long long id) {
        std::vector<Row> out;
        for (auto& r : db_.texts("SELECT id_producao_automatica, coalesce(string_plc, ''), "
                                 "coalesce(mensagem_erro, '') FROM korav_pcp__producao_automatica "
                                 "WHERE id_producao_automatica > ?1 "
                                 "ORDER BY id_producao_automatica",
                                 {id}))
            out.push_back(Row{std::stoll(r[0]), r[1], r[2]});
        return out;
    }
    // The rows of a box since a row id: the station stores the reading string it built from the
    // message (the pre-label's id at 10-19), or the message itself when the box failed before.
    std::vector<Row> ofMessage(const std::string& msg, long long since) {
        // Blanks and line ends at either side are ignored in the comparison, for the message as
        // well as for the stored text.
        const std::string sent = trimmed(msg);
        std::optional<long long> preLabel;
        // The id sits at characters 3-9, hence substr(2, 7) and the minimum length of 9. When no
        // label has that id, as is normal for an unread message, rows can match only by the full
        // text.
        if (msg.size() >= 9) {
            auto p =
                db_.rows("SELECT id_pre_etiqueta FROM korav_pcp__pre_etiqueta WHERE id_alfa = ?1",
                         {msg.substr(2, 7)});
            if (!p.empty()) preLabel = p[0][0];
        }
        std::vector<Row> out;
        for (Row& r : after(since)) {
            bool mine = trimmed(r.stringPlc) == sent;
            // The label id is compared as a number, so leading zeros do not matter: "0000012345"
            // at characters 10-19 matches label 12345. The length check makes sure the ten
            // characters are all there.
            if (!mine && preLabel && r.stringPlc.size() >= 19) {
                try {
                    // Text that does not parse as a number there belongs to some other row; the
                    // exception only means no match and must not end the run.
                    mine = std::stoll(r.stringPlc.substr(9, 10)) == *preLabel;
                } catch (const std::exception&) {
                }
            }
            if (mine) out.push_back(std::move(r));
        }
        return out;
    }

  private:
    static std::string trimmed(const std::string& s) {
        const size_t a = s.find_first_not_of(" \t\r\n");
        // A text of blanks only has no first character to cut from, and substr() would throw on
        // npos.
        if (a == std::string::npos) return "";
        return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
    }
    ReadOnlyDb db_;
};

std::string shown(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows) out += (out.empty() ? "" : ", then ") + r.mensagem;
    return out;
}

// Bytes as they can be printed: other than printable ASCII as \xHH.
std::string printable(const std::string& bytes) {
    std::string out;
    // Read as unsigned so that bytes from 0x80 up give two hex digits and not a sign-extended
    // value. The backslash is escaped too, as \x5C, which keeps a literal one apart from the start
    // of an escape.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The server.

struct Options {
    std::string host = "127.0.0.1", db;
    // A port of -1 means the option was not given, which parse() refuses. With boxes at 0 the
    // messages come from the command line.
    int port = -1, boxes = 0;
    int intervalMs = 1500;
    double connectWait = 60, rowWait = 60;
    int dropAfter = 0, downMs = 0;
    // Box numbers counted from 1, as they are printed.
    std::set<int> repeat, garbage;
    std::vector<std::string> messages;
};

// Holds the listening socket and at most one station connection. The command never enters Qt's
// event loop, so the sockets make progress inside the waitFor calls made here; a plain sleep
// leaves them untouched.
class Server {
  public:
    explicit Server(const Options& o) : o_(o) {}

    bool listen() {
        QElapsedTimer elapsed;
        elapsed.start();
        // After a restart the port may still be held for a moment.
        while (!server_.listen(QHostAddress(QString::fromStdString(o_.host)), quint16(port_))) {
            if (elapsed.elapsed() > 5000) {
                note("cannot listen on " + o_.host + ":" + std::to_string(port_) + ": " +
                     server_.errorString().toStdString());
                return false;
            }
            QThread::msleep(100);
        }
        // With port 0 the system picks a free port. Keeping it means that a later listen() after a
        // simulated restart returns to the port the station already knows.
        port_ = server_.serverPort();
        note("listening on " + o_.host + ":" + std::to_string(port_));
        return true;
    }
    void stopListening() { server_.close(); }

    // The station's connection: the newest one it made, waiting for one when there is none.
    bool station() {
        // Queued connections are taken before the check, so a station that has reconnected is
        // served on its new connection even if the old one still looks open.
        takeNewest();
        if (connected()) return true;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < qint64(o_.connectWait * 1000)) {
            // Waits in slices of 200 ms, so the total limit is checked between them and may be
            // passed by about one slice.
            server_.waitForNewConnection(200);
            takeNewest();
            if (connected()) return true;
        }
        note("the station did not connect within " + std::to_string(int(o_.connectWait)) + " s");
        return false;
    }
    // One message in one write: the station takes the text of one read as one message.
    bool send(const QByteArray& bytes) {
        if (!connected()) return false;
        client_->write(bytes);
        // True means that bytes were handed to the system and the connection still stands, not
        // that the station has read them.
        return client_->waitForBytesWritten(2000) && connected();
    }
    void drop() {
        if (client_) client_->abort();
        client_.reset();
    }
    // Lets the connection's events run for a while (the station sends nothing; any bytes go).
    void idle(int ms) {
        if (connected()) {
            // Arriving bytes or a closed connection end this wait early, so ms is an upper limit
            // while the station is connected and the full pause when it is not.
            if (client_->waitForReadyRead(ms)) client_->readAll();
        } else {
            QThread::msleep(unsigned(ms));
        }
    }

  private:
    bool connected() {
        if (!client_) return false;
        // A wait of zero lets the socket notice that the other side has closed, which state()
        // would not show without an event loop. Whatever arrived is discarded, since the station
        // has nothing to say.
        if (client_->bytesAvailable() == 0) client_->waitForReadyRead(0);
        client_->readAll();
        return client_->state() == QAbstractSocket::ConnectedState;
    }
    // Empties the whole queue, closing the connection held so far at each step, so the last one
    // queued remains.
    void takeNewest() {
        while (server_.hasPendingConnections()) {
            std::unique_ptr<QTcpSocket> next(server_.nextPendingConnection());
            // The server created the socket as its child; detaching it leaves the unique_ptr as
            // the only owner.
            next->setParent(nullptr);
            if (client_) client_->abort();
            client_ = std::move(next);
            note("the station connected from " + client_->peerAddress().toString().toStdString() +
                 ":" + std::to_string(client_->peerPort()));
        }
    }

    // Refers to the caller's Options, which must outlive the server. It is declared before port_
    // because that member is initialized from it.
    const Options& o_;
    int port_ = o_.port;
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> client_;
};

// Fills the options and refuses ranges and combinations that make no sense. Exactly one source of
// messages is required: --boxes 5 together with a MESSAGE fails, and so does giving neither.
// --boxes also needs --db.
bool parse(const std::vector<std::string>& args, Options& o) {
    // Adds to a set, so the option can be given several times, as in --repeat 2 --repeat 5.
    auto boxNumber = [](std::set<int>& to) {
        return [&to](const std::string& v) { to.insert(std::stoi(v)); };
    };
    const bool parsed = parseOptions(args,
                                     {{"--host", text(o.host)},
                                      {"--port", whole(o.port)},
                                      {"--db", text(o.db)},
                                      {"--boxes", whole(o.boxes)},
                                      {"--interval", whole(o.intervalMs)},
                                      {"--connect-wait", real(o.connectWait)},
                                      {"--row-wait", real(o.rowWait)},
                                      {"--drop-after", whole(o.dropAfter)},
                                      {"--down", whole(o.downMs)},
                                      {"--repeat", boxNumber(o.repeat)},
                                      {"--garbage", boxNumber(o.garbage)}},
                                     o.messages);
    if (!parsed) return false;
    if (o.port < 0 || o.port > 65535 || o.intervalMs < 0 || o.dropAfter < 0 || o.downMs < 0)
        return false;
    // Boxes from the database, or messages given; the database may also judge given messages.
    if (o.boxes < 0 || (o.boxes > 0 && o.db.empty()) || (o.boxes > 0) == !o.messages.empty())
        return false;
    return true;
}

// Prepares all messages, then for each box waits for the station, sends, collects the outcome and
// applies the misbehaviour asked for. Returns 2 for a bad command line, 1 when preparing or
// listening fails or the summary counts a failure, and 0 otherwise.
int runAplipack(const std::vector<std::string>& args) {
    Options o;
    if (!parse(args, o)) return usage();
    // Only messages from the command line are checked, since those from the database are made
    // further down.
    for (size_t i = 1; i < o.messages.size(); ++i) {
        if (o.messages[i] == o.messages[i - 1]) {
            note("box " + std::to_string(i + 1) + " repeats box " + std::to_string(i) +
                 "; the station takes a message only when it differs from the last one (--repeat "
                 "sends one twice on purpose)");
            return 2;
        }
    }
    // Stays null without --db; the code below tests it to choose between reading rows back and
    // merely sending.
    std::unique_ptr<StationRows> rows;
    try {
        if (o.boxes > 0) o.messages = messagesFromDatabase(o.db, o.port, o.boxes);
        if (!o.db.empty()) rows = std::make_unique<StationRows>(o.db);
    } catch (const std::exception& e) {
        note(e.what());
        return 1;
    }

    Server server(o);
    if (!server.listen()) return 1;

    std::mt19937 noise(std::random_device{}());
    const size_t total = o.messages.size();
    int booked = 0, withoutRow = 0, unsent = 0, doubled = 0;
    std::map<std::string, int> rejected;
    // Waits for the rows of a message since a row id; then lets the box settle for the interval
    // (a booked box may get a label error row after its success row) and reads them again.
    auto outcome = [&](const std::string& msg, long long since, double waitS) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (rows->ofMessage(msg, since).empty() && elapsed.elapsed() < qint64(waitS * 1000))
            server.idle(100);
        server.idle(o.intervalMs);
        return rows->ofMessage(msg, since);
    };

    for (size_t n = 1; n <= total; ++n) {
        const std::string& msg = o.messages[n - 1];
        if (!server.station()) {
            // Gives up on this box and all later ones: with 5 boxes and n = 3, three are unsent.
            unsent += int(total - n + 1);
            break;
        }
        // Taken before the send, because a fast station could have written its row by the time a
        // later query ran, and that row would then be missed.
        const long long before = rows ? rows->lastId() : 0;
        // A station that dropped the connection just now gets the box once it is back.
        if (!server.send(net::toCp1252(msg)) &&
            !(server.station() && server.send(net::toCp1252(msg)))) {
            std::printf("box %zu: %s -> (not sent: the station closed the connection)\n", n,
                        msg.c_str());
            std::fflush(stdout);
            ++unsent;
            // A box that was not sent also skips its repeat, its garbage and the drop that might
            // follow it.
            continue;
        }
        std::string line = "box " + std::to_string(n) + ": " + msg + " -> ";
        if (!rows) {
            server.idle(o.intervalMs);
            line += "sent";
        } else {
            const std::vector<Row> got = outcome(msg, before, o.rowWait);
            if (got.empty()) {
                ++withoutRow;
                line += "(no station row)";
            } else {
                line += shown(got);
                // Counts rows, not boxes: a box booked first and then given a label error adds to
                // both totals. Rejections are grouped by the text before the first colon, or by
                // the whole message when it has none.
                for (const Row& r : got) {
                    if (r.mensagem == "Gerado Lote Entrada")
                        ++booked;
                    else
                        ++rejected[r.mensagem.substr(0, r.mensagem.find(':'))];
                }
            }
            if (o.repeat.count(int(n))) {
                // The same message again: the station must not take it a second time.
                const size_t first = got.size();
                server.send(net::toCp1252(msg));
                // Uses the same starting id as the first send, so the list holds the old rows
                // followed by any new ones; growing from 1 row to 2 means the box was taken twice.
                // If the first send left a row, the wait ends at once and only the settling
                // interval passes.
                const std::vector<Row> again = outcome(msg, before, o.intervalMs / 1000.0);
                if (again.size() > first) {
                    ++doubled;
                    line += "; sent again -> taken twice: " +
                            shown(std::vector<Row>(again.begin() + long(first), again.end()));
                } else {
                    line += "; sent again -> ignored";
                }
            }
        }
        // Without the database nothing shows how the station took the repeat, so it is sent and
        // merely noted.
        if (rows == nullptr && o.repeat.count(int(n))) {
            server.send(net::toCp1252(msg));
            server.idle(o.intervalMs);
            line += "; sent again";
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);

        if (o.garbage.count(int(n))) {
            std::string bytes(25, '\0');
            // Values run from 1 to 255, so the noise has no zero byte. The seed changes from run
            // to run, and the printed bytes are the only record of what was sent.
            for (char& c : bytes) c = char(std::uniform_int_distribution<int>(1, 255)(noise));
            const long long since = rows ? rows->lastId() : 0;
            std::string g = "garbage after box " + std::to_string(n) + ": " + printable(bytes);
            if (!server.send(QByteArray(bytes.data(), qsizetype(bytes.size())))) {
                g += " -> (not sent)";
            } else if (rows) {
                QElapsedTimer elapsed;
                elapsed.start();
                // Noise cannot be matched to a row by its text, so any new row counts as its
                // outcome. The wait lasts at most about twice the interval, 3000 ms by default,
                // and finding none is not counted as a failure.
                while (rows->after(since).empty() && elapsed.elapsed() < o.intervalMs * 2)
                    server.idle(100);
                const std::vector<Row> got = rows->after(since);
                g += " -> " + (got.empty() ? std::string("(no station row)") : shown(got));
            } else {
                server.idle(o.intervalMs);
                g += " -> sent";
            }
            std::printf("%s\n", g.c_str());
            std::fflush(stdout);
        }
        // Nothing is closed after the last box: with --drop-after 2, four boxes give one drop and
        // five give two.
        if (o.dropAfter > 0 && n % size_t(o.dropAfter) == 0 && n < total) {
            server.drop();
            note("closed the station's connection after box " + std::to_string(n));
            if (o.downMs > 0) {
                server.stopListening();
                note("not listening for " + std::to_string(o.downMs) + " ms");
                QThread::msleep(unsigned(o.downMs));
                if (!server.listen()) {
                    // Box n has already been dealt with, so only those after it are unsent, unlike
                    // the count made when the station fails to connect.
                    unsent += int(total - n);
                    break;
                }
            }
        }
    }

    std::string summary = "summary: " + std::to_string(total) + " boxes, ";
    if (rows) {
        std::string codes;
        for (const auto& [code, count] : rejected)
            codes += (codes.empty() ? "" : ", ") + code + ": " + std::to_string(count);
        summary += std::to_string(booked) +
                   " booked, rejected by code: " + (codes.empty() ? "none" : codes) + ", " +
                   std::to_string(withoutRow + unsent) + " without a row";
        if (!o.repeat.empty()) summary += ", " + std::to_string(doubled) + " taken twice";
    } else {
        summary +=
            std::to_string(int(total) - unsent) + " sent, " + std::to_string(unsent) + " not sent";
    }
    std::printf("%s\n", summary.c_str());
    std::fflush(stdout);
    server.drop();
    // A rejected box is still a success here, because the station left a row for it. Only a
    // missing row, an unsent box or a message taken twice makes the run fail.
    return withoutRow + unsent + doubled == 0 ? 0 : 1;
}

// Constructed before main() runs, which puts the subcommand in the table in time for the lookup
// there.
const Registrar reg("aplipack", runAplipack, kUsage);

}  // namespace
}  // namespace sim
