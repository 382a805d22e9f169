/*
 * Binds the component to the maker's library. Exports are resolved by name from the library the
 * owner names, keeping one reference per library handle until release or destruction. The base
 * gives no commands and no export loading: each raises EOrvSATErro naming the method and the model
 * text, so a binding for a real model overrides them. Inicializar and DesInicializar only forward
 * to LoadDLLFunctions and ReleaseDLLFunctions. traduzRespostaComando turns the library's answer
 * bytes into UTF-8 text.
 */
#include "sat/OrvSATClass.h"

#include "sat/OrvSAT.h"
#include "support/Biblioteca.h"
#include "support/Texto.h"

#include <algorithm>
#include <filesystem>

namespace orv {

namespace {

// Any name holding '/' or the platform's preferred separator counts as a path, so "lib/sat.so" is
// checked on disk while a bare file name is not.
bool temPasta(const std::string& nome) {
    return nome.find('/') != std::string::npos ||
           nome.find(static_cast<char>(std::filesystem::path::preferred_separator)) !=
               std::string::npos;
}

} // namespace

TOrvSATClass::TOrvSATClass(TOrvSAT* AOwner) : fpOwner(AOwner), fpModeloStr("Não Definido") {
    if (!AOwner)
        throw EOrvSATErro("Essa Classe deve ser instanciada por TOrvSAT");
}

// Calls the non-virtual release directly; in a destructor a derived ReleaseDLLFunctions would not
// be reached anyway.
TOrvSATClass::~TOrvSATClass() { LiberarBiblioteca(); }

// The "no model" binding has nothing to load, so initialising it raises.
void TOrvSATClass::LoadDLLFunctions() { ErroNaoImplementado("LoadDLLFunctions"); }

void TOrvSATClass::ReleaseDLLFunctions() { LiberarBiblioteca(); }

void TOrvSATClass::LiberarBiblioteca() {
    // Frees from the back and pops each handle after it is freed, so the list ends empty and a
    // second call does nothing.
    for (; !fpBibliotecas.empty(); fpBibliotecas.pop_back())
        liberarBiblioteca(fpBibliotecas.back());
}

void* TOrvSATClass::ReferenciaBiblioteca(const std::string& nome) {
    HBiblioteca h = carregarBiblioteca(nome);
    // A failed load records nothing and yields nullptr, which ResolveDLLFunction turns into its
    // load error.
    if (!h)
        return nullptr;
    // The loader hands out the same handle for a library already loaded; one reference each is
    // all the object needs, so a second one goes back at once.
    if (std::find(fpBibliotecas.begin(), fpBibliotecas.end(), h) != fpBibliotecas.end())
        liberarBiblioteca(h);
    else
        fpBibliotecas.push_back(h);
    return h;
}

std::vector<std::string> TOrvSATClass::NomesExportacao(const std::string& nomeFuncao) const {
    return {nomeFuncao};
}

void TOrvSATClass::ResolveDLLFunction(const std::string& nomeFuncao, void*& endereco) {
    // An address already resolved is kept as it is: no file check, no new reference on the
    // library.
    if (endereco)
        return;
    // Read from the owner on every call, so a name changed after an earlier resolution takes
    // effect here.
    std::string nome = NomeDLL();
    // Without a folder the loader's own search applies, so there is nothing to check.
    if (temPasta(nome) && !std::filesystem::exists(std::filesystem::path(nome)))
        throw EOrvSATErro("Arquivo não encontrado: " + nome);
    void* p = nullptr;
    if (HBiblioteca h = ReferenciaBiblioteca(nome)) {
        // Candidate names are tried in order and the first export found wins; a derived binding
        // may add decorated names after the plain one.
        for (const std::string& exportacao : NomesExportacao(nomeFuncao))
            if ((p = enderecoFuncao(h, exportacao)))
                break;
    }
    // Set even when nothing was found, so the caller's slot holds nullptr and a later call tries
    // again.
    endereco = p;
    if (!p)
        ErroCarregarFuncao(nomeFuncao);
}

void TOrvSATClass::Inicializar() { LoadDLLFunctions(); }

void TOrvSATClass::DesInicializar() { ReleaseDLLFunctions(); }

void TOrvSATClass::ErroNaoImplementado(const std::string& metodo) const {
    throw EOrvSATErro("Procedure: " + metodo + " \r\n não implementada para o SAT: " + ModeloStr() +
                      "\r\n\r\nAjude no desenvolvimento do OrvSAT. \r\n"
                      "Fórum de suporte: https://suporte.orvane.com.br/forum");
}

void TOrvSATClass::ErroCarregarFuncao(const std::string& nomeFuncao) const {
    throw EOrvSATErro("Erro ao carregar a função: " + nomeFuncao + " na Biblioteca: " + NomeDLL());
}

std::string TOrvSATClass::NomeDLL() const { return fpOwner->NomeDLL(); }
int TOrvSATClass::numeroSessao() const { return fpOwner->numeroSessao(); }
std::string TOrvSATClass::codigoDeAtivacao() const { return fpOwner->codigoDeAtivacao(); }

std::string TOrvSATClass::AssociarAssinatura(const std::string&, const std::string&) {
    ErroNaoImplementado("AssociarAssinatura");
}
std::string TOrvSATClass::AtivarSAT(int, const std::string&, int) { ErroNaoImplementado("AtivarSAT"); }
std::string TOrvSATClass::AtualizarSoftwareSAT() { ErroNaoImplementado("AtualizarSoftwareSAT"); }
std::string TOrvSATClass::BloquearSAT() { ErroNaoImplementado("BloquearSAT"); }
std::string TOrvSATClass::CancelarUltimaVenda(const std::string&, const std::string&) {
    ErroNaoImplementado("CancelarUltimaVenda");
}
std::string TOrvSATClass::ComunicarCertificadoICPBRASIL(const std::string&) {
    ErroNaoImplementado("ComunicarCertificadoICPBRASIL");
}
std::string TOrvSATClass::ConfigurarInterfaceDeRede(const std::string&) {
    ErroNaoImplementado("ConfigurarInterfaceDeRede");
}
std::string TOrvSATClass::ConsultarNumeroSessao(int) { ErroNaoImplementado("ConsultarNumeroSessao"); }
std::string TOrvSATClass::ConsultarSAT() { ErroNaoImplementado("ConsultarSAT"); }
std::string TOrvSATClass::ConsultarStatusOperacional() {
    ErroNaoImplementado("ConsultarStatusOperacional");
}
std::string TOrvSATClass::DesbloquearSAT() { ErroNaoImplementado("DesbloquearSAT"); }
std::string TOrvSATClass::EnviarDadosVenda(const std::string&) { ErroNaoImplementado("EnviarDadosVenda"); }
std::string TOrvSATClass::ExtrairLogs() { ErroNaoImplementado("ExtrairLogs"); }
std::string TOrvSATClass::TesteFimAFim(const std::string&) { ErroNaoImplementado("TesteFimAFim"); }
std::string TOrvSATClass::TrocarCodigoDeAtivacao(const std::string&, int, const std::string&) {
    ErroNaoImplementado("TrocarCodigoDeAtivacao");
}
std::string TOrvSATClass::ConsultarUltimaSessaoFiscal() {
    ErroNaoImplementado("ConsultarUltimaSessaoFiscal");
}

// With page 0 the bytes are read as ANSI directly. Otherwise they go from the given page to UTF-8,
// then into ANSI and back, so any character ANSI cannot hold comes out as it does in the page-0
// case.
std::string traduzRespostaComando(const std::string& bytes, std::uint16_t paginaDeCodigo) {
    if (paginaDeCodigo == 0)
        return ansiParaUtf8(bytes);
    // Through the ANSI code page, as the component keeps its answer text in it.
    return ansiParaUtf8(utf8ParaAnsi(paginaParaUtf8(bytes, paginaDeCodigo)));
}

} // namespace orv
