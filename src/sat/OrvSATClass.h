#pragma once
// The binding between the SAT component and the maker's library. The component never calls the
// library itself: it holds one binding object and sends every command through its virtual
// operations. The base class is the binding of "no model": every command raises.
//
// Byte strings (arguments and answers) are 8-bit text passed as they are held; an answer comes
// back as the library's bytes and the component decodes it (TraduzRespostaComando).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

class TOrvSAT;

// The SAT layer's own errors; the message is Portuguese UTF-8 text.
class EOrvSATErro : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device answered something the component cannot use: an answer that has fewer fields than
// its layout, or one that cannot be read at all (no separator, no session number). The device
// may have acted on the command all the same (a sale authorised and its answer cut short): the
// raw answer stays in the log and in RespostaComando, and the caller recovers from the device.
class EOrvSATRespostaInvalida : public EOrvSATErro {
public:
    using EOrvSATErro::EOrvSATErro;
};

enum class TOrvSATModelo { satNenhum, satDinamico_cdecl, satDinamico_stdcall, mfe_Integrador_XML };

// The library's exports in resolution order; the last one may be missing.
inline constexpr int kNumExportacoesSAT = 16;
inline constexpr const char* kExportacoesSAT[kNumExportacoesSAT] = {
    "AssociarAssinatura",  "AtivarSAT",          "AtualizarSoftwareSAT",
    "BloquearSAT",         "CancelarUltimaVenda", "ComunicarCertificadoICPBRASIL",
    "ConfigurarInterfaceDeRede", "ConsultarNumeroSessao", "ConsultarSAT",
    "ConsultarStatusOperacional", "DesbloquearSAT", "EnviarDadosVenda",
    "ExtrairLogs",         "TesteFimAFim",       "TrocarCodigoDeAtivacao",
    "ConsultarUltimaSessaoFiscal"};
// The bytes of arguments each export takes on a 32-bit stack, numeroSessao included, in the
// same order: stdcall libraries built without plain names export "Name@bytes".
inline constexpr int kBytesArgumentosSAT[kNumExportacoesSAT] = {16, 20, 8,  8,  16, 12, 12, 12,
                                                                4,  8,  8,  12, 8,  12, 20, 8};

class TOrvSATClass {
public:
    // The owner gives the library name, the session number and the activation code, read fresh
    // for every call. Throws EOrvSATErro without an owner.
    explicit TOrvSATClass(TOrvSAT* AOwner);
    // Gives back the library references this object took, as ReleaseDLLFunctions does.
    virtual ~TOrvSATClass();
    TOrvSATClass(const TOrvSATClass&) = delete;
    TOrvSATClass& operator=(const TOrvSATClass&) = delete;

    virtual std::string ModeloStr() const { return fpModeloStr; }

    virtual void LoadDLLFunctions();
    virtual void ReleaseDLLFunctions();
    // Resolves one export unless `endereco` is already set, loading the library by the name
    // NomeDLL. The object holds one reference on each library it resolved from, whatever the
    // number of exports, until ReleaseDLLFunctions or its end.
    virtual void ResolveDLLFunction(const std::string& nomeFuncao, void*& endereco);
    virtual void Inicializar();
    virtual void DesInicializar();

    // The commands; each returns the library's answer bytes.
    virtual std::string AssociarAssinatura(const std::string& CNPJvalue,
                                           const std::string& assinaturaCNPJs);
    virtual std::string AtivarSAT(int subComando, const std::string& CNPJ, int cUF);
    virtual std::string AtualizarSoftwareSAT();
    virtual std::string BloquearSAT();
    virtual std::string CancelarUltimaVenda(const std::string& chave,
                                            const std::string& dadosCancelamento);
    virtual std::string ComunicarCertificadoICPBRASIL(const std::string& certificado);
    virtual std::string ConfigurarInterfaceDeRede(const std::string& dadosConfiguracao);
    virtual std::string ConsultarNumeroSessao(int cNumeroDeSessao);
    virtual std::string ConsultarSAT();
    virtual std::string ConsultarStatusOperacional();
    virtual std::string DesbloquearSAT();
    virtual std::string EnviarDadosVenda(const std::string& dadosVenda);
    virtual std::string ExtrairLogs();
    virtual std::string TesteFimAFim(const std::string& dadosVenda);
    virtual std::string TrocarCodigoDeAtivacao(const std::string& codigoDeAtivacaoOuEmergencia,
                                               int opcao, const std::string& novoCodigo);
    virtual std::string ConsultarUltimaSessaoFiscal();

protected:
    [[noreturn]] void ErroNaoImplementado(const std::string& metodo) const;
    [[noreturn]] void ErroCarregarFuncao(const std::string& nomeFuncao) const;
    // The names an export may carry in the library, tried in order; the plain name alone here.
    virtual std::vector<std::string> NomesExportacao(const std::string& nomeFuncao) const;
    // Gives back the references this object took, and none that others hold: the library stays
    // mapped as long as anyone else still uses it.
    void LiberarBiblioteca();

    std::string NomeDLL() const;
    int numeroSessao() const;
    std::string codigoDeAtivacao() const;

    TOrvSAT* fpOwner;
    std::string fpModeloStr;

private:
    // Loads the library and keeps the reference when it is the first on that library.
    void* ReferenciaBiblioteca(const std::string& nome);

    std::vector<void*> fpBibliotecas;
};

// The answer's bytes read as `paginaDeCodigo` (0: the system's ANSI code page, Windows-1252)
// and returned as UTF-8; characters that the ANSI code page cannot hold become "?", as the
// answer passes through it.
std::string traduzRespostaComando(const std::string& bytes, std::uint16_t paginaDeCodigo);

} // namespace orv
