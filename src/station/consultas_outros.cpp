// Statements of the parts not on this station yet: empty until their parts arrive.
#include "station/consultas.h"

namespace consultas {

std::string Q_Aux() {
    return "";
}

}  // namespace consultas
