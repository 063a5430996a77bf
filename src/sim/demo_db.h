#pragma once
// The conveyor simulators' look into an ERP database: read-only, straight through SQLite (never
// through the station's own database layer), to make boxes from the plant's pre-labels and to see
// the rows the station left for them.
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sim {

class ReadOnlyDb {
  public:
    using Param = std::variant<long long, std::string>;
    explicit ReadOnlyDb(const std::string& file);
    ~ReadOnlyDb();
    ReadOnlyDb(const ReadOnlyDb&) = delete;
    ReadOnlyDb& operator=(const ReadOnlyDb&) = delete;

    // Rows of whole numbers; parameters bound in order.
    std::vector<std::vector<long long>> rows(const char* sql,
                                             const std::vector<Param>& params = {});
    // Rows as text, NULL as an empty text.
    std::vector<std::vector<std::string>> texts(const char* sql,
                                                const std::vector<Param>& params = {});

  private:
    template <class Row, class Cell>
    std::vector<Row> query(const char* sql, const std::vector<Param>& params, Cell cell);
    sqlite3* db_ = nullptr;
};

// A pre-label as the conveyors name it: by its id (Torfresma, Asuan) or its alphanumeric id
// (Aplipack), with the product it was printed for.
struct PreLabel {
    long long id = 0;
    std::string idAlfa;
    long long product = 0;
};

// The line of a conveyor supplier, the one on the given port first; throws when there is none.
long long supplierLine(ReadOnlyDb& db, const std::string& supplier, int port);
// Pre-labels of the line never booked nor held as samples, in id order.
std::vector<PreLabel> freshPreLabels(ReadOnlyDb& db, long long line);
// Pre-labels of the line already booked, in the order they were booked.
std::vector<PreLabel> usedPreLabels(ReadOnlyDb& db, long long line);

}  // namespace sim
