// korav-sim torfresma: the Torfresma conveyor's system. It connects to the station's server
// socket, sends one reading string per box and waits for the station's answer: "200: Transação
// OK" or "400: " and the error, Windows-1252 text without terminator (a box whose label failed
// gets both). Readings come from the command line or are made from a demo database.
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/server.h"
#include "sim/demo_db.h"
#include "sim/sim.h"

namespace sim {
namespace {

// Turns a list of reading strings into a conversation with the station, strictly one box at a
// time: send, collect the answers, print, go on. runTorfresma parses the arguments into Options,
// takes the readings as given or has readingsFromDatabase build them, and opens one QTcpSocket
// that connectWithRetry and awaitAnswers share. awaitAnswers gathers bytes until the line falls
// quiet and splitAnswers cuts them into answers, whose error codes feed the summary. The exit code
// is 2 for bad arguments, 1 for a failed start or an unanswered box, and 0 otherwise.
const char* kUsage =
    "torfresma --host H --port P [options] [READING...]   the Torfresma conveyor's system\n"
    "      --db FILE --boxes N  make N readings from an ERP database instead (good boxes mixed\n"
    "                           with a used pre-label, an unknown one, a weight out of range and\n"
    "                           a product without an order)\n"
    "      --connect-wait S     keep trying to connect for S seconds (default 15)\n"
    "      --reply-wait S       wait S seconds for a box's first answer (default 60)\n"
    "      --quiet MS           silence that ends a box's answers after \"200: Transação OK\"\n"
    "                           (default 500: a label failure follows with a 400)\n"
    "      --interval MS        pause between boxes (default 50)\n"
    "      --for S              send no box after S seconds (the readings left are not sent)\n"
    "      --reconnect          when the station closes the connection, connect again (for\n"
    "                           --connect-wait S) and send the box in hand again\n"
    "      --times              each box's line ends with its send to first answer time,\n"
    "                           \" in N.N ms\"\n"
    "    prints \"box N: READING -> ANSWER\" per box and a summary; exit 0 when every box was\n"
    "    answered";

const std::string kOk = "200: Transação OK";
const std::string kErro = "400: ";

// Returns 2 so that a caller can write "return usage()" and end with the code for bad arguments,
// distinct from the 1 of a run that failed.
int usage() {
    std::fprintf(stderr, "usage: korav-sim %s\n", kUsage);
    return 2;
}

// ---------------------------------------------------------------------------------------------
// Readings made from the database.

// Positions 1-9 product, 10-19 pre-label, 20-22 flags, 23-24 pieces, "%", grams and "g".
std::string reading(long long product, long long preLabel, int pieces, long long grams) {
    // The fixed widths add up to 9 + 10 + 3 + 2 = 24 characters before the "%". The grams are not
    // padded, so the length varies: 19488 g gives 24 + 1 + 5 + 1 = 31 characters.
    return padded(product, 9) + padded(preLabel, 10) + "000" + padded(pieces, 2) + "%" +
           std::to_string(grams) + "g";
}

// What a good box of each of the demo plant's Torfresma products weighs (docs/demo-data.md):
// pieces and a gross weight inside the product's limits once the tare is taken off.
struct GoodBox {
    int pieces;
    long long gramsFrom, gramsTo;
};
// Keyed by product code. readingsFromDatabase ignores fresh pre-labels of products that are not
// here, so a new demo product needs an entry before it yields boxes.
const std::map<long long, GoodBox> kGoodBoxes = {
    {200310, {4, 18500, 21500}},   // net limits 15-25 kg, 0.05 kg bag
    {200412, {12, 10950, 11150}},  // standard weight 10 kg: net 9.8-10.3 is booked as 10
    {100160, {6, 14300, 16300}},   // export line: net limits 10-20 kg, 0.91 kg carton
};

enum class Kind { Good, Used, Unknown, Heavy, NoOrder };

// The mix repeats every eight boxes and starts with a fresh good box: a station still holding the
// last reading of an earlier run would ignore that same reading sent first.
const Kind kMix[] = {Kind::Good, Kind::Used,  Kind::Good, Kind::Unknown,
                     Kind::Good, Kind::Heavy, Kind::Good, Kind::NoOrder};

// Builds the readings by walking kMix and drawing on three stocks: fresh pre-labels, used ones and
// one product without an order. Eight boxes use up six fresh pre-labels (four Good, one Heavy, one
// NoOrder), and running out of them throws, which runTorfresma turns into exit code 1.
std::vector<std::string> readingsFromDatabase(const std::string& file, int port, int boxes) {
    ReadOnlyDb db(file);
    const long long idLine = supplierLine(db, "Torfresma", port);
    // Fresh pre-labels of the products whose good weights are known, with the product printed on
    // them.
    std::vector<std::pair<long long, long long>> fresh;
    for (const PreLabel& p : freshPreLabels(db, idLine))
        if (kGoodBoxes.count(p.product)) fresh.emplace_back(p.id, p.product);
    std::vector<std::vector<long long>> used;
    for (const PreLabel& p : usedPreLabels(db, idLine)) used.push_back({p.id, p.product});
    // At most one row: the lowest product code with no item in an order table of this line. Each
    // NoOrder box uses it.
    auto noOrder = db.rows(
        "SELECT pr.codigo_produto FROM korav_ven__produto pr WHERE NOT EXISTS ("
        "  SELECT 1 FROM korav_pcp__item_tabela_pcp i "
        "  JOIN korav_pcp__tabela_pcp t ON t.id_tabela_pcp = i.id_tabela_pcp "
        "  WHERE i.sequencial_produto = pr.sequencial_produto AND t.id_linha_producao = ?1) "
        "ORDER BY pr.codigo_produto LIMIT 1",
        {idLine});
    auto exists = [&db](long long id) {
        return !db.rows("SELECT 1 FROM korav_pcp__pre_etiqueta WHERE id_pre_etiqueta = ?1", {id})
                    .empty();
    };

    std::vector<std::string> out;
    size_t nextFresh = 0, nextUsed = 0;
    // Unknown ids are searched downwards from here, skipping ids that exist.
    long long unknown = 99999;
    // Hands out each fresh pre-label once, so no two boxes made from this stock carry the same id;
    // nullopt when the stock is used up.
    auto takeFresh = [&]() -> std::optional<std::pair<long long, long long>> {
        if (nextFresh >= fresh.size()) return std::nullopt;
        return fresh[nextFresh++];
    };
    // Each pass adds one reading, so i follows the size of out and picks the place in the mix: box
    // 9 (i = 8) starts it again with a Good one.
    for (int i = 0; int(out.size()) < boxes; ++i) {
        Kind kind = kMix[i % (sizeof kMix / sizeof kMix[0])];
        // A database without used pre-labels or without an orderless product still gives the
        // number of boxes asked for: the kind is replaced by another one meant to be rejected.
        if (kind == Kind::Used && used.empty()) kind = Kind::Unknown;
        if (kind == Kind::NoOrder && noOrder.empty()) kind = Kind::Heavy;
        std::string r;
        switch (kind) {
            case Kind::Good: {
                auto box = takeFresh();
                if (!box)
                    throw std::runtime_error("no unused pre-labels left on the Torfresma line of " +
                                             file);
                const GoodBox& g = kGoodBoxes.at(box->second);
                // Spreads the weights over the product's range, repeatably, from the pre-label id.
                // Id 1000 of product 200310: 37000 % 3001 = 988, so 18500 + 988 = 19488 g. The + 1
                // lets gramsTo itself occur.
                const long long grams =
                    g.gramsFrom + (box->first * 37) % (g.gramsTo - g.gramsFrom + 1);
                r = reading(box->second, box->first, g.pieces, grams);
                break;
            }
            case Kind::Used: {
                // Used pre-labels may repeat, so the index wraps around. The caller has made sure
                // the list is not empty, or the modulo would divide by zero. An entry holds the id
                // first and the product second, the reverse of the order reading() takes.
                auto& u = used[nextUsed++ % used.size()];
                r = reading(u[1], u[0], 4, 19850);
                break;
            }
            case Kind::Unknown:
                while (exists(unknown)) --unknown;
                // The decrement after use gives the next Unknown box another id. The product comes
                // from a fresh pre-label without consuming it.
                r = reading(fresh.empty() ? 200310 : fresh[0].second, unknown--, 4, 19850);
                break;
            case Kind::Heavy: {
                auto box = takeFresh();
                if (!box)
                    throw std::runtime_error("no unused pre-labels left on the Torfresma line of " +
                                             file);
                const GoodBox& g = kGoodBoxes.at(box->second);
                // Half as much again as the heaviest good box: 21500 g becomes 32250 g. Only the
                // weight is off; pre-label, product and pieces are those of a good box.
                r = reading(box->second, box->first, g.pieces, g.gramsTo * 3 / 2);
                break;
            }
            case Kind::NoOrder: {
                auto box = takeFresh();
                if (!box)
                    throw std::runtime_error("no unused pre-labels left on the Torfresma line of " +
                                             file);
                // The pre-label is fresh, but the product in the reading is the one without an
                // order, not the one printed on the pre-label.
                r = reading(noOrder[0][0], box->first, 4, 19850);
                break;
            }
        }
        out.push_back(r);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The conversation.

// One read may carry both answers of a box ("200: Transação OK400: ERROR_9992: ...").
std::vector<std::string> splitAnswers(std::string text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        // The booking answer has a fixed length, so it can be cut off whole, even with an error
        // glued to it.
        if (text.compare(0, kOk.size(), kOk) == 0) {
            out.push_back(kOk);
            text.erase(0, kOk.size());
            continue;
        }
        // Searching from position 1 passes over the marker the text itself starts with; from 0 an
        // error would find its own "400: " and the piece would be empty, looping for ever.
        size_t next = text.find(kOk, 1);
        const size_t error = text.find(kErro, 1);
        // The nearer of the two markers ends this piece. With neither found next stays npos, and
        // the piece is the rest of the text.
        if (error != std::string::npos && (next == std::string::npos || error < next)) next = error;
        out.push_back(text.substr(0, next));
        text.erase(0, next == std::string::npos ? text.size() : next);
    }
    return out;
}

// The answer must start with kErro, as runTorfresma checks before calling; substr throws on a text
// shorter than that prefix. Without a colon the whole rest is the code.
std::string errorCode(const std::string& answer) {
    // "400: ERROR_0004: ..." -> "ERROR_0004"
    const std::string rest = answer.substr(kErro.size());
    const size_t colon = rest.find(':');
    return rest.substr(0, colon == std::string::npos ? rest.size() : colon);
}

// The initial values are the defaults of the options. An empty host or db, port 0 and boxes 0 mean
// "not given", and forSeconds 0 means no time limit.
struct Options {
    std::string host, db;
    int port = 0, boxes = 0;
    double connectWait = 15, replyWait = 60;
    int quietMs = 500, intervalMs = 50;
    double forSeconds = 0;
    bool times = false, reconnect = false;
    std::vector<std::string> readings;
};

// Tries at least once, even with a wait of 0. The limit is checked only after a failed attempt, so
// a wait of 15 s can last about 16.2 s: a pause of 200 ms and one more attempt of up to 1 s.
bool connectWithRetry(QTcpSocket& socket, const Options& o) {
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        socket.connectToHost(QString::fromStdString(o.host), quint16(o.port));
        if (socket.waitForConnected(1000)) return true;
        // Brings the socket back to the unconnected state; a connection attempt still pending
        // would make the next connectToHost fail.
        socket.abort();
        if (elapsed.elapsed() > qint64(o.connectWait * 1000)) return false;
        QThread::msleep(200);
    }
}

// Everything the station answers for one box: waits for the first bytes, then reads on until
// the line has been quiet (briefly after an error, longer after a booking, which a label
// failure may follow).
// With box (started when the box was sent), firstMs gets its reading when the first answer came.
std::vector<std::string> awaitAnswers(QTcpSocket& socket, const Options& o,
                                      const QElapsedTimer* box = nullptr,
                                      double* firstMs = nullptr) {
    QByteArray bytes;
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 replyWaitMs = qint64(o.replyWait * 1000);
    while (bytes.isEmpty() && socket.state() == QAbstractSocket::ConnectedState) {
        // The wait is cut into slices of at most one second, and each slice uses what is left of
        // the whole reply time, so the slices together do not extend it.
        const qint64 left = replyWaitMs - elapsed.elapsed();
        if (left <= 0) break;
        if (socket.waitForReadyRead(int(std::min<qint64>(left, 1000)))) bytes += socket.readAll();
    }
    // Bytes that arrived just before the station closed are still in the socket's buffer, and the
    // loop may have ended on the state without reading them.
    bytes += socket.readAll();
    if (bytes.isEmpty()) return {};
    if (box && firstMs) *firstMs = double(box->nsecsElapsed()) / 1e6;
    // Splits all bytes again after every read, not just the new ones: an answer cut in two by the
    // network is whole again on the next pass.
    for (;;) {
        auto answers = splitAnswers(net::fromCp1252(bytes));
        const bool lastIsError = answers.back().compare(0, kErro.size(), kErro) == 0;
        // False means silence or a closed connection; either ends the box. After an error 100 ms
        // is enough, otherwise quietMs applies, and each new chunk starts the wait afresh.
        if (!socket.waitForReadyRead(lastIsError ? 100 : o.quietMs)) return answers;
        bytes += socket.readAll();
    }
}

int runTorfresma(const std::vector<std::string>& allArgs) {
    Options o;
    std::vector<std::string> args;
    // These two options take no value, so they are picked out before parseOptions sees the rest,
    // which is described to it as name and value pairs.
    for (const std::string& a : allArgs) {
        if (a == "--times")
            o.times = true;
        else if (a == "--reconnect")
            o.reconnect = true;
        else
            args.push_back(a);
    }
    if (o.forSeconds < 0) return usage();
    if (!parseOptions(args,
                      {{"--host", text(o.host)},
                       {"--port", whole(o.port)},
                       {"--db", text(o.db)},
                       {"--boxes", whole(o.boxes)},
                       {"--connect-wait", real(o.connectWait)},
                       {"--reply-wait", real(o.replyWait)},
                       {"--quiet", whole(o.quietMs)},
                       {"--interval", whole(o.intervalMs)},
                       {"--for", real(o.forSeconds)}},
                      o.readings))
        return usage();
    // The range check must come before connectWithRetry, which narrows the port to 16 bits.
    if (o.host.empty() || o.port <= 0 || o.port > 65535) return usage();
    // Exactly one source of readings is allowed: the equality holds when both are missing and when
    // both are given. A database also needs a positive number of boxes.
    if (o.db.empty() == o.readings.empty() || (!o.db.empty() && o.boxes <= 0)) return usage();
    for (size_t i = 1; i < o.readings.size(); ++i) {
        if (o.readings[i] == o.readings[i - 1]) {
            std::fprintf(
                stderr,
                "korav-sim torfresma: box %zu repeats box %zu; the station takes a reading "
                "only when it differs from the last one\n",
                i + 1, i);
            return 2;
        }
    }
    if (!o.db.empty()) {
        try {
            o.readings = readingsFromDatabase(o.db, o.port, o.boxes);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korav-sim torfresma: %s\n", e.what());
            return 1;
        }
    }

    QTcpSocket socket;
    if (!connectWithRetry(socket, o)) {
        std::fprintf(stderr, "korav-sim torfresma: cannot connect to %s:%d: %s\n", o.host.c_str(),
                     o.port, socket.errorString().toLocal8Bit().constData());
        return 1;
    }

    // One box can count in both: "200: Transação OK, then 400: ..." adds to booked and to
    // rejected, so these need not add up to the number of boxes.
    int booked = 0, unanswered = 0;
    std::map<std::string, int> rejected;
    QElapsedTimer run;
    run.start();
    size_t sent = o.readings.size();
    for (size_t n = 0; n < o.readings.size(); ++n) {
        if (n) QThread::msleep(unsigned(o.intervalMs));
        // Checked after the pause and before sending, so a box already sent is always waited for.
        // The time runs from the first connection, and boxes held back here do not count as
        // unanswered.
        if (o.forSeconds > 0 && run.elapsed() >= qint64(o.forSeconds * 1000)) {
            sent = n;
            break;
        }
        const std::string& r = o.readings[n];
        QElapsedTimer box;
        // Started before the write, so the printed time covers sending as well as the station's
        // work.
        box.start();
        socket.write(net::toCp1252(r));
        socket.flush();
        double firstMs = 0;
        auto answers = awaitAnswers(socket, o, &box, &firstMs);
        std::string shown;
        for (const std::string& a : answers) {
            shown += (shown.empty() ? "" : ", then ") + a;
            if (a == kOk)
                ++booked;
            else if (a.compare(0, kErro.size(), kErro) == 0)
                ++rejected[errorCode(a)];
        }
        if (answers.empty()) {
            ++unanswered;
            shown = socket.state() == QAbstractSocket::ConnectedState
                        ? "(no answer)"
                        : "(the station closed the connection)";
        }
        if (o.times && !answers.empty())
            std::printf("box %zu: %s -> %s in %.1f ms\n", n + 1, r.c_str(), shown.c_str(),
                        firstMs);
        else
            std::printf("box %zu: %s -> %s\n", n + 1, r.c_str(), shown.c_str());
        // Standard output is buffered in blocks when it goes to a pipe or file; flushing lets a
        // reader follow box by box.
        std::fflush(stdout);
        if (socket.state() != QAbstractSocket::ConnectedState && o.reconnect) {
            // As the supplier's system does: back to the station once it listens again, with
            // the box it had in hand.
            socket.abort();
            if (connectWithRetry(socket, o)) {
                // The box gets another try, so its missing answer is taken back; the new attempt
                // counts it again if it also fails.
                if (answers.empty()) --unanswered;
                --n;
                continue;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            // The current box was counted above if it had no answer; this adds those after it.
            // With ten readings and the connection lost at n = 3, that is 10 - 3 - 1 = 6.
            unanswered += int(o.readings.size() - n - 1);
            sent = o.readings.size();
            break;
        }
    }
    std::string codes;
    for (const auto& [code, count] : rejected)
        codes += (codes.empty() ? "" : ", ") + code + ": " + std::to_string(count);
    std::printf("summary: %zu boxes, %d booked, rejected by code: %s, %d without answer\n",
                sent, booked, codes.empty() ? "none" : codes.c_str(), unanswered);
    socket.disconnectFromHost();
    return unanswered ? 1 : 0;
}

const Registrar reg("torfresma", runTorfresma, kUsage);

}  // namespace
}  // namespace sim
