// The library's load-time step. This object is linked after every library of the station, so
// its initialiser runs after theirs: the frame's globals are constructed when it calls into them.
void CarregaEstacao();

namespace {
__attribute__((constructor)) void AoCarregar() {
    CarregaEstacao();
}
}  // namespace
