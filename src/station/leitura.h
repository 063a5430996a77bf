#pragma once
// What the conveyor sends, taken apart: plain functions with no window, thread or database, so
// every byte a supplier's system or a reader can send is checked in one place.
#include <string>
#include <vector>

// The kilograms of an Aplipack message (positions 21-25, a point as the decimal mark) as grams in
// the shortest decimal form ("12.345" gives "12345"); "" for a blank field. Digits with at most
// one point and nothing else: any other text raises db::ConversionError.
std::string GramasAplipack(const std::string& quilos);

// A whole-number field of a reading string (product, serial, pieces): digits and nothing else,
// as the layout writes them. An empty field gives false and valor 0; so does anything else.
bool InteiroDoCampo(const std::string& campo, double& valor);

// The same, for the fields the cycle cannot go on without (the product code and the pre-label
// serial): anything that is not digits raises db::ConversionError.
double InteiroObrigatorio(const std::string& campo);
// The product code written back without leading zeros ("" for an empty field); raises as above.
std::string NumeroDoCampo(const std::string& campo);

// The weight field (grams, position 26 on, its "g" taken off): digits with at most one decimal
// separator of the library's number format, and a finite value. False for anything else, which
// the cycle rejects as a box without a weight.
bool GramasDoCampo(const std::string& campo, double& gramas);

// A number's text padded with zeros on the left to `largura` characters; a longer text is kept.
std::string CompletaZeros(const std::string& texto, int largura);

// A reading string taken apart (positions from 1): the product code at 1-9, the pre-label serial
// at 10-19, the flags at 20 and 21, the pieces at 23-24 and the net weight in grams from 26 with
// its "g". Positions count characters as the conveyor sent them; fields past the end are empty.
struct CamposLeitura {
    std::string codigoProduto;  // 1-9 as sent
    std::string numeroCaixa;    // 10-19: the pre-label serial, as sent
    std::string temperatura;    // 20
    std::string tipoLinha;      // 21
    std::string pecas;          // 23-24, as sent
    std::string peso;           // 26 on, its first "g" taken off
    double gramas = 0;          // the weight read from peso: finite and > 0, else 0 (no weight)
};
CamposLeitura SeparaLeitura(const std::string& leitura);

// The reading's own faults, found before any lookup: ERROR_0001 for a blank or zero product code
// (which goes, without its leading zeros, to codigoProduto; one that is not digits raises
// db::ConversionError) or a blank or zero serial; "" when the field is there.
std::string ErroProduto(const CamposLeitura& campos, std::string& codigoProduto);
std::string ErroSerial(const CamposLeitura& campos);
// ERROR_0002 for a reading without a weight, "" when it has one.
std::string ErroPeso(const CamposLeitura& campos);
// ERROR_0010 for a box of the Asuan PLC without pieces ("" otherwise): only its items carry them.
std::string ErroPecas(const CamposLeitura& campos, bool asuan);

// An Aplipack message taken apart (positions from 1): the pre-label's alphanumeric id at 3-9, the
// product at 11-16, the pieces at 17-19 and the kilograms weighed, with a point, at 21-25.
struct MensagemAplipack {
    std::string erro;           // ERROR_0023 (no pre-label read), ERROR_0001, ERROR_0002 or ""
    std::string identificador;  // 3-9, as sent
    std::string codigoProduto;  // 11-16 without leading zeros
    std::string pecas;          // 17-19, as sent
    std::string gramas;         // the weight in grams, shortest decimal form
};
// A message containing "NO LEIDO" is only that (ERROR_0023). A weight or product field that is not
// a number raises db::ConversionError, as the station's reading thread ends on it.
MensagemAplipack SeparaMensagemAplipack(const std::string& mensagem);
// The reading string of an Aplipack box whose pre-label id_pre_etiqueta the station found.
std::string MontaLeituraAplipack(const MensagemAplipack& mensagem,
                                 const std::string& idPreEtiqueta);

// The character a data item of the Asuan PLC carries: its value is the character's code, an
// integer from 0 to 255 with leading blanks allowed. Anything else raises std::invalid_argument
// or std::out_of_range.
char CaractereDoItemOPC(const std::string& valor);
// The reading string of the PLC's data items 0..31 in order; empty items are skipped.
std::string LeituraDosItensOPC(const std::vector<std::string>& valores);
