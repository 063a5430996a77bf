#pragma once
// The shared questions to the ERP database: server clock, company, user, sequences, single values,
// general settings, IN-clause key lists, the workstation name and two label conversions. Each call
// runs its own short statement on "Data_Base", from any thread.
#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/value.h"

double DataServidor();
db::Value EmpresaAtual();
std::string UsuarioBanco();
std::string NomeEmpresa(double empresa);
std::optional<QImage> LogotipoEmpresa();
double ProximoSequencial(const std::string& nome);
db::Value BuscaCampo(const std::string& tabela, const std::string& coluna, const std::string& chave,
                     const std::string& condicao, const db::Value& valor);
db::Value LeConfiguracao(const std::string& coluna);
void LimpaClausulaIn(int32_t chave);
void InsereClausulaIn(int32_t chave, const db::Value& valor);
std::string NomeEstacao();
void RegistraUsoLayout(const std::string& database, double idLayout);
// UTF-16 code units, low byte first, two hex digits a byte. Decoding stops at the first pair that
// is not hexadecimal: the result holds the characters complete before it.
std::string HexParaTexto(const std::string& hex);
