// The data items of the Asuan PLC (one value per line, items 0..31): a reading string or a fault,
// never a crash; an item's character code comes back as that character.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "station/leitura.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> itens;
    size_t inicio = 0;
    while (itens.size() < 32 && inicio <= texto.size()) {
        const size_t fim = texto.find('\n', inicio);
        itens.push_back(
            texto.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    try {
        const std::string leitura = LeituraDosItensOPC(itens);
        size_t cheios = 0;
        for (const std::string& item : itens) cheios += !item.empty();
        KORAV_CHECK(leitura.size() == cheios);
        size_t k = 0;
        for (const std::string& item : itens) {
            if (item.empty()) continue;
            const unsigned char c = static_cast<unsigned char>(leitura[k++]);
            // The code as digits: the same number, leading blanks and zeros aside.
            KORAV_CHECK(std::stol(item) == long(c));
            KORAV_CHECK(CaractereDoItemOPC(std::to_string(c)) == char(c));
        }
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
