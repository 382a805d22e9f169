// Reading an authorised coupon into the model (TCFe::SetXMLString) side by side with libxml2
// parsing the same text into a tree (xmlReadMemory + xmlFreeDoc), best of many runs each, and
// the ratio of the two. The coupon is the authorised sample of the tests with its items repeated
// (renumbered) up to the size asked. The reader must stay linear: "x50" is the cost of the
// coupon against that of a 50-item one.

#include "cfe/CFe.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orv;

namespace {

std::string amostra() {
    std::ifstream f(std::string(ORVANE_BENCH_DATA) + "/cfe_autorizado.xml", std::ios::binary);
    std::string s{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (s.empty()) throw std::runtime_error("amostra de CF-e autorizado não encontrada");
    return s;
}

// The sample's items, in turn, renumbered 1..itens.
std::string cupom(int itens) {
    const std::string base = amostra();
    const auto ini = base.find("<det nItem=");
    const auto fim = base.rfind("</det>") + 6;
    std::vector<std::string> dets;
    for (auto p = ini; p < fim;) {
        const auto f = base.find("</det>", p) + 6;
        std::string d = base.substr(p, f - p);
        d = d.substr(d.find('>')); // without "<det nItem=\"n\""
        dets.push_back(d);
        p = f;
    }
    std::string r = base.substr(0, ini);
    for (int i = 0; i < itens; ++i)
        r += "<det nItem=\"" + std::to_string(i + 1) + "\"" +
             dets[static_cast<std::size_t>(i) % dets.size()];
    r += base.substr(fim);
    return r;
}

using Relogio = std::chrono::steady_clock;

double lerNoModelo(const std::string& xml, std::size_t itens) {
    const auto t0 = Relogio::now();
    {
        TCFe c;
        c.SetXMLString(xml);
        if (static_cast<std::size_t>(c.Det.Count()) != itens) throw std::runtime_error("itens");
    }
    return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

double lerComLibxml2(const std::string& xml) {
    const auto t0 = Relogio::now();
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "cfe.xml", nullptr, 0);
    if (!doc) throw std::runtime_error("libxml2");
    xmlFreeDoc(doc);
    return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

void BM_LeituraContraLibxml2(benchmark::State& st) {
    const auto itens = static_cast<std::size_t>(st.range(0));
    const std::string xml = cupom(static_cast<int>(itens));
    const std::string xml50 = cupom(50);
    double leitor = 1e300, libxml2 = 1e300, leitor50 = 1e300;
    for (auto _ : st) {
        leitor = std::min(leitor, lerNoModelo(xml, itens));
        libxml2 = std::min(libxml2, lerComLibxml2(xml));
        leitor50 = std::min(leitor50, lerNoModelo(xml50, 50));
    }
    st.counters["leitor_ms"] = leitor;
    st.counters["libxml2_ms"] = libxml2;
    st.counters["razao"] = leitor / libxml2;
    st.counters["x50"] = leitor / leitor50;
    st.counters["KB"] = static_cast<double>(xml.size()) / 1024.0;
}
BENCHMARK(BM_LeituraContraLibxml2)
    ->Arg(50)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace
