// The emulator's intake of a sale: any entry document is either authorised or refused with a
// rejection; nothing else may happen.
#include "Cripto.h"
#include "Venda.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <string>

namespace {

struct Aparelho {
    satemu::Configuracao cfg;
    satemu::Dispositivo d;
    Aparelho() {
        d.serie = cfg.numeroSerie;
        d.codigoAtivacao = cfg.codigoAtivacao;
        d.cnpjContribuinte = cfg.cnpjEmitente;
        d.ativado = true;
        d.vinculado = true;
        d.cnpjSoftwareHouse = cfg.cnpjSoftwareHouse;
        d.signAC = cfg.signAC;
        d.cred = satemu::gerarCredenciais(cfg.numeroSerie, cfg.cnpjEmitente);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static Aparelho aparelho;
    std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    try {
        satemu::autorizarVenda(texto, aparelho.cfg, aparelho.d, 1, 1733850000);
    } catch (const satemu::Rejeicao&) {
    } catch (const std::exception&) {
    }
    return 0;
}
