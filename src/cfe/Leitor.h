#pragma once
// XML reader of the fiscal documents: extracts groups, element contents and attribute values by
// string search, answered from an index of the text's tags where it can be. Lenient: missing groups
// and elements give empty or zero values; only malformed dates and times, amounts outside the range
// of Currency and unsupported kinds raise errors. Start tags may spread over lines: any XML white
// space (blank, tab, CR, LF) may follow the tag name and separate the attributes.

#include "cfe/Gerador.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TLeitor {
public:
    static constexpr int MaxNivel = 10;

    TLeitor() { fInicio.fill(std::string::npos); }

    std::string Arquivo; // the whole text being read (UTF-8)
    std::string Grupo;   // current group: the last text extracted by rExtrai (empty on failure)
    bool FloatIsIntString = false; // decimal elements hold a count of the smallest unit

    // Level 0 is Arquivo; level n the group last extracted at level n.
    const std::string& Nivel(int n) const;

    // Extracts the `item`-th group (1-based) that starts with "<TagInicio" and ends with
    // "</TagFim>" (TagFim empty: TagInicio) from the text of level nivel - 1 (1..10); stores it
    // as level `nivel` and as Grupo, and returns Grupo (empty when absent).
    const std::string& rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim = "",
                               int item = 1);
    // For reading a whole document: with `fixo`, the tags of Arquivo are indexed once, in place,
    // whatever its size, and the levels are read from the index without checking Arquivo again.
    // Arquivo must then stay unchanged (and this reader not be copied) until FixarArquivo(false).
    // The reader keeps lookup state even in its const members: one thread at a time.
    void FixarArquivo(bool fixo);
    // As rExtrai (item 1), taking the characters [inicio, fim) of Arquivo in place of level
    // nivel - 1.
    const std::string& rExtraiTrecho(int nivel, std::size_t inicio, std::size_t fim,
                                     std::string_view TagInicio, std::string_view TagFim = "");
    // Position in Arquivo of the first "<" + Tag + ">", as written, at or after `de`; npos when
    // absent. From the index while Arquivo is fixed.
    std::size_t PosTag(std::string_view Tag, std::size_t de) const;
    // Position in Arquivo of the first "<" + Inicio, as written (whatever follows it); npos when
    // absent. From the index while Arquivo is fixed.
    std::size_t PosInicioTag(std::string_view Inicio) const;
    // Content of the element TAG of Grupo converted by kind: text for tcStr/tcEsp, integer for
    // tcInt/tcInt64, real for decimals, date-time (real) for dates and times. The tag is
    // matched ignoring case; with TAGparada the element is only read when it comes before
    // "<TAGparada>". Throws std::runtime_error naming the tag and content for a malformed date
    // or time and for a kind that cannot be read.
    TVariante rCampo(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada = "") const;
    // The element TAG (a decimal kind) read as rCampo does and taken as an amount. An amount
    // outside the range of Currency is a read error: std::runtime_error naming the tag and
    // content, never a clamped or wrapped value.
    Currency rValor(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada = "") const;
    // CNPJ, or CPF when CNPJ is blank.
    std::string rCampoCNPJCPF(std::string_view TAGparada = "") const;
    // Value of an attribute in Grupo (quoted with " or '), entity-decoded; empty when absent.
    // A name ending in "=" is searched as given. With Tag, the search restarts at the first Tag
    // after the first match.
    TVariante rAtributo(std::string_view Atributo, std::string_view Tag = "") const;
    // 1-based position of the last occurrence of SubStr in S; 0 when absent.
    static int PosLast(std::string_view SubStr, std::string_view S);

private:
    // rCampo; with `texto`, only finds the element: its content (trimmed, a view into Grupo) is
    // stored there and nothing is converted.
    TVariante lerCampo(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada,
                       std::string_view* texto) const;

    // [0] unused: level 0 is Arquivo. A level taken from the index is copied here only when
    // asked for (fPendente): it is fTamNivel characters from fInicio of the index's text.
    mutable std::array<std::string, MaxNivel + 1> fNivel;
    mutable std::array<bool, MaxNivel + 1> fPendente{};
    std::array<std::size_t, MaxNivel + 1> fTamNivel{};
    void copiarNiveis() const; // before the index's text goes

    // The tags of a text, indexed once for all the groups and elements read from it: every text
    // between a "<" and the next ">" (the name of a start tag without attributes, or "/" and the
    // name of an end tag), ignoring case, with the positions of its "<" in order.
    class TIndiceTags {
    public:
        bool indexado(std::string_view texto) const { return fValido && fCopia && fTexto == texto; }
        void indexar(std::string_view texto) { indexar(texto, true); }
        // With `copiar` false, the index reads `texto` in place: it must outlive the index and
        // stay unchanged until invalidar().
        void indexar(std::string_view texto, bool copiar);
        void invalidar() { fValido = false; }
        std::string_view texto() const { return fValido ? vista() : std::string_view(); }
        // The key `chave` (as for primeira, ignoring case), as a number for primeira; 0 when
        // the text has no such tag. fecho: the key "/" + the text of key k (barra: that text).
        std::uint32_t chave(std::string_view chave) const;
        std::uint32_t fecho(std::uint32_t k, std::string_view barra) const;
        // Position of the first "<" + chave + ">" lying wholly within [de, ate) of the text,
        // matched ignoring case (chave then upper case) or, with `exato`, as given; npos when
        // absent. chave holds no ">"; k is its key.
        std::size_t primeira(std::uint32_t k, std::string_view chave, std::size_t de,
                             std::size_t ate, bool exato) const;
        std::size_t primeira(std::string_view chave, std::size_t de, std::size_t ate,
                             bool exato) const;
        // The first "<" + prefixo (as written) among the tags indexed; npos when none.
        std::size_t primeiraComPrefixo(std::string_view prefixo) const;
        // Some end tag's text holds a ":" ("</E:x>"), or a "<" has no ">" after it.
        bool doisPontos() const { return fDoisPontos; }

    private:
        struct TChave {
            std::uint32_t hash, nome, tam, inicio, n; // nome: in fNomes; [inicio, +n) of fPosicoes
            mutable std::uint32_t cursor;             // where the last search stopped
            mutable std::uint32_t fecho;              // the key with "/" before, + 1; 0 unknown
        };
        std::string fTexto;      // the copy indexed, when copied
        std::string_view fVista; // the text indexed in place
        std::string_view vista() const { return fCopia ? std::string_view(fTexto) : fVista; }
        bool fCopia = false;
        std::string fNomes; // the keys' texts, upper case, one after the other
        bool fValido = false, fDoisPontos = false;
        std::vector<TChave> fChaves;
        std::vector<std::uint32_t> fTabela;   // open addressing: fChaves index + 1, 0 free
        std::vector<std::uint32_t> fPosicoes; // each key's positions, in order
        std::vector<std::uint32_t> fTagChave, fTagPos;
        std::size_t buscar(std::uint32_t hash, const char* chave, std::size_t tam) const;
        void inserir(std::uint32_t k);
    };
    mutable TIndiceTags fIndiceArquivo; // Arquivo, when short: the levels are ranges of it
    mutable TIndiceTags fIndiceGrupo;   // Grupo assigned directly
    // Where each level starts in the text of fIndiceArquivo; npos when it is not a range of it.
    std::array<std::size_t, MaxNivel + 1> fInicio;
    std::size_t fInicioGrupo = std::string::npos; // the same for Grupo, as rExtrai left it
    bool fFixo = false;                           // see FixarArquivo
    const std::string& extrair(int nivel, std::string_view TagInicio, std::string_view TagFim,
                               int item, std::size_t trechoInicio, std::size_t trechoFim);
};

// XML white space: blank, tab, CR, LF.
inline bool ehBrancoXML(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Entity decoding of the reader: CDATA markers removed when present, otherwise the five named
// entities and "&#x..;" references (bytes of the ANSI code page); the result trimmed.
std::string decodificarEntidades(std::string_view s);
// `v`, read from `texto` at `onde` (a tag or attribute), as an amount; std::runtime_error naming
// both when it lies outside the range of Currency.
Currency valorDoDocumento(double v, std::string_view onde, std::string_view texto);
// Lenient decimal number: "." and "," both separators, all but the last dropped
// ("1.234,56" and "1,234.56" give 1234.56). `ok` false and 0 when it does not parse.
double lerDecimal(std::string_view s, bool* ok = nullptr);

} // namespace orv
