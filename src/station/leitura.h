#pragma once
// What the conveyor sends, taken apart: plain functions with no window, thread or database, so
// every byte a supplier's system or a reader can send is checked in one place.
#include <string>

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
