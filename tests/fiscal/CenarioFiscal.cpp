/*
 * Builds the shop that the fiscal pipeline tests run in. Each test gets a cloned database, a temp
 * folder holding the program ini, a private copy of the emulator's device state and an emulator
 * ini named by SATEMU_INI, and then a TOrvaneTeste wired to all of them. Tests queue rows with
 * plain SQL, and emitir or cancelar reach each row through the same queue select the polling loop
 * uses before calling the pipeline. Fault and device keys rewrite the whole emulator ini through a
 * rename. emitidos and conferirExatamenteUmaVez compare the emulator's own list with the queue
 * rows, and emFilho runs code in a forked child.
 */
#include "CenarioFiscal.h"

#include "fiscal/Cancelamento.h"
#include "fiscal/Emissao.h"
#include "db/SqlTexto.h"
#include "support/Texto.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orv::teste {

namespace {

// Returns everything the shell command writes to its standard output, or an empty string if popen
// fails; the command's exit status is discarded.
std::string rodar(const std::string& comando) {
    std::string saida;
    FILE* p = popen(comando.c_str(), "r");
    if (!p) return saida;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        saida.append(buf, n);
    pclose(p);
    return saida;
}

// A device made once (at build time, else once per process) and copied for each test: its keys
// take a while to make.
const std::string& estadoModelo() {
    // Static, so the device is created at most once per process and every later test copies the
    // same state.
    static std::string modelo;
    // A model prepared at build time is used only when its database file is present.
    if (modelo.empty() && fs::exists(std::string(SATEMU_MODELO) + "/estado/satemu.db"))
        modelo = SATEMU_MODELO;
    if (modelo.empty()) {
        // mkdtemp needs a writable array that ends in XXXXXX, which is why this is a char array
        // and not a string literal.
        char m[] = "/tmp/orv-fiscal-modelo-XXXXXX";
        if (!mkdtemp(m)) throw std::runtime_error("mkdtemp falhou");
        modelo = m;
        const std::string ini = modelo + "/satemu.ini";
        std::ofstream(ini) << "[dispositivo]\npasta_estado=" << modelo << "/estado\n";
        // The paths are single-quoted so spaces survive the shell; the tool's output is discarded,
        // and a failure shows up later as missing state files.
        rodar(std::string("'") + SATEMU_ADMIN + "' --ini '" + ini + "' criar >/dev/null 2>&1");
        // Removes the per-process model when the process exits normally. A child from emFilho
        // leaves through _exit, so it never runs this handler.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(modelo, ec);
        });
    }
    return modelo;
}

} // namespace

TOrvaneTeste::TOrvaneTeste(const std::string& pastaBase, const TVDConfig& config)
    : log(pastaBase, &tela), dm(log, pastaBase), amb{estado, dm, sat, log, dialogos} {
    estado.pastaBase = pastaBase;
    estado.pastaIni = pastaBase;
    estado.config = config;
    estado.emissor = "1";
    // The callbacks read estado.config at call time, so changes a test makes to the settings after
    // construction are what the component receives.
    sat.OnGetcodigoDeAtivacao = [this](std::string& c) { c = estado.config.CFISCACTR; };
    sat.OnGetsignAC = [this](std::string& c) { c = estado.config.CFISSACTR; };
    sat.OnGravarLog = [this](const std::string& linha, bool&) { log.satLogFiltro(linha); };
    // The result is ignored; a bad ini only shows up as lines in the in-memory log.
    dm.lerIniVD();
}

// Cycle 0 selects EN rows that have no document number yet (CFINCFNFC = 0). Cycle 1 selects CN
// rows that have a number but no cancellation number. Only the first five rows by SR_RECNO are
// returned, so a row beyond them gives false.
bool TOrvaneTeste::posicionar(std::int64_t recno, int ciclo) {
    std::string sql =
        "SELECT CFIVMFNFC AS CFIVMFFIS, CFIVSWNFC AS CFIVSWFIS, CFICMDNFC AS CFICMDFIS, "
        "CFIPRCNFC AS CFIPRCFIS, CFITIPNFC AS CFITIPFIS, CFIORINFC AS CFIORIFIS, CFIOPENFC AS "
        "CFIOPEFIS, CFINLJNFC AS CFINLJFIS, CFIDATNFC AS CFIDATFIS, CFIDTCNFC AS CFIDTCFIS, "
        "CFIXMLNFC AS CFIXMLFIS, CFIXMCNFC AS CFIXMCFIS, CFIECFNFC AS CFIECFFIS, CFINCFNFC AS "
        "CFIDOCFIS, CFINSENFC AS CFISERFIS, CFIENVNFC AS CFIENVFIS, SR_RECNO FROM ZVNFCCFI WHERE "
        "CFITIPNFC = 'SAT' AND CFIECFNFC = " +
        estado.emissor + " AND CFIPRCNFC = " + (ciclo == 0 ? "'EN'" : "'CN'") +
        (ciclo == 0 ? " AND CFINCFNFC = 0" : " AND CFINCFNFC <> 0 AND CFINCCNFC = 0") +
        " ORDER BY SR_RECNO LIMIT 5";
    std::string erro;
    if (!dm.fisSqlSelect(dm.qryProcessa, sql, erro)) throw std::runtime_error(erro);
    // Returning from inside the loop leaves qryProcessa on the matching row, which is the row the
    // pipeline then reads.
    for (dm.qryProcessa.First(); !dm.qryProcessa.Eof(); dm.qryProcessa.Next())
        if (dm.qryProcessa.FieldByName("SR_RECNO").AsInteger() == recno) return true;
    return false;
}

// Throws if the row is not in the sales queue; otherwise it returns whatever the sale pipeline
// returns.
bool TOrvaneTeste::emitir(std::int64_t recno) {
    if (!posicionar(recno, 0))
        throw std::runtime_error("linha " + std::to_string(recno) + " fora da fila de vendas");
    return emitirVenda(amb, arquivoIni());
}

bool TOrvaneTeste::cancelar(std::int64_t recno) {
    if (!posicionar(recno, 1))
        throw std::runtime_error("linha " + std::to_string(recno) +
                                 " fora da fila de cancelamentos");
    return cancelarVenda(amb, arquivoIni());
}

// Builds the sale text with CRLF line ends. Items and payments are numbered from 1, padded to
// three digits with an underscore: index 0 gives 001_, index 9 gives 010_.
std::string iniVenda(const std::vector<TItemIni>& itens,
                     const std::vector<std::pair<std::string, std::string>>& pagamentos,
                     const std::string& cpf, const std::string& nome) {
    auto idx = [](std::size_t i) {
        std::string s = std::to_string(i + 1);
        return std::string(3 - std::min<std::size_t>(3, s.size()), '0') + s + "_";
    };
    std::ostringstream o;
    o << "[Identificacao]\r\nNumeroCaixa=3\r\n[Emitente]\r\nEmit_CRT=crtSimplesNacional\r\n";
    o << "[Destinatario]\r\nDest_CNPJCPF=" << cpf << "\r\nDest_xNome=" << nome << "\r\n";
    o << "[Itens]\r\nnProdItens=" << itens.size() << "\r\n";
    for (std::size_t i = 0; i < itens.size(); ++i) {
        const TItemIni& it = itens[i];
        const std::string p = idx(i);
        o << p << "Prod_cCod=" << 4711 + i << "\r\n"
          << p << "Prod_cProd=" << it.cProd << "\r\n"
          << p << "Prod_xProd=" << it.xProd << "\r\n"
          << p << "Prod_uCom=UN\r\n"
          << p << "Prod_qCom=" << it.qCom << "\r\n"
          << p << "Prod_vUnCom=" << it.vUnCom << "\r\n"
          << p << "Prod_CFOP=5102\r\n"
          << p << "Prod_NCM=61091000\r\n";
        // The discount and other-charge lines are written only when set, so an item without them
        // carries no such key.
        if (!it.vDesc.empty()) o << p << "Prod_vDesc=" << it.vDesc << "\r\n";
        if (!it.vOutro.empty()) o << p << "Prod_vOutro=" << it.vOutro << "\r\n";
        o << p << "Prod_Imposto_ICMS_orig=0\r\n"
          << p << "Prod_Imposto_ICMS_CST=102\r\n"
          << p << "Prod_Imposto_ICMS_TRI=T01\r\n"
          << p << "Prod_Imposto_PIS_CST=49\r\n"
          << p << "Prod_Imposto_COFINS_CST=49\r\n";
    }
    // In each pair, first is written as tPag and second as vPag.
    o << "[Pagamentos]\r\nnPagItens=" << pagamentos.size() << "\r\n";
    for (std::size_t i = 0; i < pagamentos.size(); ++i)
        o << idx(i) << "tPag=" << pagamentos[i].first << "\r\n"
          << idx(i) << "vPag=" << pagamentos[i].second << "\r\n";
    return o.str();
}

// The order matters: the emulator state and ini, and SATEMU_INI, must all be in place before
// TOrvaneTeste is built. Only state files that exist are copied, since the WAL file may be absent.
void CenarioFiscal::SetUp() {
    banco = std::make_unique<TBancoTeste>();
    pasta = std::make_unique<TPastaTemp>();
    escreverIniVD(*pasta, banco->nome());
    const std::string estado = pasta->caminho() + "emu/estado";
    fs::create_directories(estado);
    for (const char* arquivo : {"satemu.db", "satemu.db-wal"}) {
        const std::string origem = estadoModelo() + "/estado/" + arquivo;
        if (fs::exists(origem)) fs::copy_file(origem, estado + "/" + arquivo);
    }
    iniEmulador = pasta->caminho() + "emu/satemu.ini";
    // Clearing the maps here means a case rerun by cadaCaso starts without the previous case's
    // faults.
    falhas_.clear();
    dispositivo_.clear();
    escreverIniEmulador();
    setenv("SATEMU_INI", iniEmulador.c_str(), 1);
    orvane = std::make_unique<TOrvaneTeste>(pasta->caminho(), configuracao());
}

// Reverse order of SetUp: the program is released while its folder and database still exist.
void CenarioFiscal::TearDown() {
    orvane.reset();
    pasta.reset();
    banco.reset();
}

TVDConfig CenarioFiscal::configuracao() const {
    TVDConfig c;
    c.CFINCGCTR = "08723218000186";
    c.CFINLJCTR = "1";
    c.CFIURECTR = "S";
    c.CFICNXCTR = "S";
    c.CFINSSCTR = kSerieSAT;
    c.CFISEQCTR = "7";
    // The component loads the emulator library from this path.
    c.CFISDLCTR = SATEMU_LIB;
    c.CFISAMCTR = "2";
    c.CFISSCCTR = "16716114000172";
    c.CFISSACTR = kSignAC;
    c.CFIINECTR = "149626224113";
    c.CFIINMCTR = "123123";
    c.CFISU8CTR = "S";
    c.CFISVECTR = "0,08";
    c.CFISCACTR = kAtivacao;
    c.CFISPRCTR = "1";
    c.CFIUBFCTR = "S";
    c.CFIDCPCTR = "2";
    c.CFIRIFCTR = "4";
    return c;
}

// The file is written beside the target and renamed over it, so a reader never sees a half-written
// ini.
void CenarioFiscal::escreverIniEmulador() {
    const std::string novo = iniEmulador + ".novo";
    {
        std::ofstream o(novo, std::ios::trunc);
        o << "[dispositivo]\npasta_estado=" << pasta->caminho()
          << "emu/estado\npasta_esquemas=" << SATEMU_ESQUEMAS << "\n";
        for (const auto& [k, v] : dispositivo_)
            o << k << "=" << v << "\n";
        o << "[falhas]\n";
        for (const auto& [k, v] : falhas_)
            o << k << "=" << v << "\n";
    }
    fs::rename(novo, iniEmulador);
}

// Each change rewrites the whole file with both sections.
void CenarioFiscal::falha(const std::string& chave, const std::string& valor) {
    falhas_[chave] = valor;
    escreverIniEmulador();
}

void CenarioFiscal::dispositivo(const std::string& chave, const std::string& valor) {
    dispositivo_[chave] = valor;
    escreverIniEmulador();
}

void CenarioFiscal::limparFalhas() {
    falhas_.clear();
    dispositivo_.clear();
    escreverIniEmulador();
}

// RETURNING gives back the new SR_RECNO as text; std::stoll throws if the insert returned nothing
// numeric.
std::int64_t CenarioFiscal::enfileirarVenda(const std::string& ini, std::int64_t operacao,
                                            const std::string& origem, const std::string& serie) {
    return std::stoll(banco->valor(
        "INSERT INTO ZVNFCCFI ( CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, CFIORINFC, "
        "CFIOPENFC, CFINLJNFC, CFINSENFC ) VALUES ( 'SAT', 1, 'EN', " +
        sqlTexto(ini) + ", '1.0.012', " + sqlTexto(origem) + ", " + std::to_string(operacao) +
        ", 1, " + sqlTexto(serie) + " ) RETURNING SR_RECNO"));
}

void CenarioFiscal::enfileirarCancelamento(std::int64_t recno, const std::string& usuario,
                                           const std::string& justificativa) {
    const std::string ini = "[Identificacao]\r\nIde_usuario=" + usuario +
                            "\r\n[Evento]\r\nJustificativa=" + justificativa + "\r\n";
    // Only the state and command text change, so the row keeps its document number and its
    // cancellation number stays as it was, which is what cycle 1 of posicionar selects on.
    banco->executar("UPDATE ZVNFCCFI SET CFIPRCNFC = 'CN', CFICMDNFC = " + sqlTexto(ini) +
                    " WHERE SR_RECNO = " + std::to_string(recno));
}

// Column names are upper-cased as keys. An unknown SR_RECNO gives an empty map.
std::map<std::string, std::string> CenarioFiscal::linha(std::int64_t recno) {
    TConsulta q(&banco->conexao());
    q.SQL = "SELECT * FROM ZVNFCCFI WHERE SR_RECNO = " + std::to_string(recno);
    q.Open();
    std::map<std::string, std::string> m;
    if (q.Eof()) return m;
    for (const auto& nome : q.FieldNames())
        m[maiusculas(nome)] = q.FieldByName(nome).AsString();
    return m;
}

std::vector<std::string> CenarioFiscal::emitidos() {
    std::vector<std::string> linhas;
    std::istringstream in(
        rodar(std::string("'") + SATEMU_ADMIN + "' --ini '" + iniEmulador + "' listar 2>&1"));
    for (std::string l; std::getline(in, l);)
        if (!trim(l).empty()) linhas.push_back(l);
    return linhas;
}

// Every emulator line is read as type, number, stamp and key. For example, two venda lines and one
// cancelamento line require each of the two keys in exactly one dated CE or CC row, two such rows
// in total, and no CE row that lacks a date or a 44-character key.
void CenarioFiscal::conferirExatamenteUmaVez() {
    int vendas = 0;
    for (const auto& l : emitidos()) {
        std::istringstream in(l);
        std::string tipo, numero, carimbo, chave;
        in >> tipo >> numero >> carimbo >> chave;
        if (tipo != "venda") continue;
        ++vendas;
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE TRIM(CFICHVNFC) = '" + chave +
                        "' AND CFIPRCNFC IN ('CE','CC') AND CFIDATNFC IS NOT NULL"),
                  "1")
            << "cupom " << chave;
    }
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC IN ('CE','CC')"),
              std::to_string(vendas));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE' AND "
                    "( CFIDATNFC IS NULL OR LENGTH(TRIM(CFICHVNFC)) <> 44 )"),
              "0");
}

int emFilho(const std::function<void()>& corpo) {
    // Flushing first keeps buffered output from being written twice, once by the parent and once
    // by the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    // The child leaves through _exit, which skips atexit handlers such as the model-folder
    // removal. An exception gives exit code 3 and a normal return gives 0.
    if (pid == 0) {
        try {
            corpo();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    // The raw wait status is returned, so callers read it with the WIFEXITED and WIFSIGNALED
    // macros.
    waitpid(pid, &status, 0);
    return status;
}

} // namespace orv::teste
