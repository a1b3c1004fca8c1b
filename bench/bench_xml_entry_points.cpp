// The XML entry points on a generated configurator. RunXML with 100 inputs
// and 100 outputs, with the application kept loaded (LAZYRELEASE, so each
// request resets it) and loaded anew each time, against parsing the request
// alone and against the same member calls made directly: the difference is
// what the XML handling costs. ValidateConfig over 1,000 to 8,000 entries,
// whose time should grow linearly.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "platform/text_encoding.h"
#include "platform/xml.h"
#include "server/com/xml_entry_points.h"
#include "server/com/xserver.h"
#include "tests/support/config_generator.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq::testing;
using kq::com::XServer;

constexpr int kAttributes = 100;

const ConfiguratorModel& Model(int attributes) {
  static std::map<int, ConfiguratorModel> models;
  auto it = models.find(attributes);
  if (it == models.end()) {
    ConfiguratorOptions o;
    o.seed = 26;
    o.attributes = attributes;
    o.maxValues = 8;
    o.answers = 0;
    it = models.emplace(attributes, GenerateConfigurator(o)).first;
  }
  return it->second;
}

struct Configurator {
  explicit Configurator(int attributes)
      : model(Model(attributes)),
        path(dir.Write("configurator.kqa", ConfiguratorApplication(model).Build())) {}
  std::string Value(size_t i) const {
    return ConfigValueName(model.witness[i % model.attributes.size()]);
  }
  std::string Name(size_t i) const { return model.attributes[i % model.attributes.size()].name; }

  TempDir dir;
  const ConfiguratorModel& model;
  std::string path;
};

std::string Request(const Configurator& c, bool lazy) {
  std::string r = "<?xml version=\"1.0\"?><KqKB>";
  if (lazy) r += "<LAZYRELEASE/>";
  r += "<APPLICATION NAME=\"" + c.path + "\"/><INPUTS>";
  for (int i = 0; i < kAttributes; ++i)
    r += "<ITEM NAME=\"" + c.Name(i) + "\" VALUE=\"" + c.Value(i) + "\"/>";
  r += "</INPUTS><OUTPUTS>";
  for (int i = 0; i < kAttributes; ++i) r += "<ITEM NAME=\"" + c.Name(i) + "\"/>";
  return r + "</OUTPUTS></KqKB>";
}

void BM_RunXml(benchmark::State& state) {
  const bool lazy = state.range(0) != 0;
  Configurator c(kAttributes);
  const std::string request = Request(c, lazy);
  XServer server;
  std::string reply;
  server.RunXML(request, reply);  // the lazy form loads once, here
  for (auto _ : state) {
    server.RunXML(request, reply);
    benchmark::DoNotOptimize(reply);
  }
  if (reply.find("<OUTPUTS>") == std::string::npos) state.SkipWithError(reply.c_str());
  state.SetLabel(lazy ? "lazy" : "loaded each time");
}
BENCHMARK(BM_RunXml)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The request's parsing and reading alone.
void BM_ParseRunRequest(benchmark::State& state) {
  Configurator c(kAttributes);
  const std::string request = Request(c, true);
  for (auto _ : state) {
    kq::platform::XmlDocument document;
    std::string error;
    document.ParseText(request, error);
    kq::com::RunXmlRequest read;
    kq::com::ReadRunXmlRequest(document, read);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ParseRunRequest)->Unit(benchmark::kMillisecond);

// The calls RunXML makes, made directly.
void BM_DirectCalls(benchmark::State& state) {
  const bool lazy = state.range(0) != 0;
  Configurator c(kAttributes);
  XServer server;
  if (lazy) server.emb_Load(c.path);
  for (auto _ : state) {
    if (lazy)
      server.ResetApplication();
    else
      server.emb_Load(c.path);
    for (int i = 0; i < kAttributes; ++i) server.SetValue(c.Name(i), c.Value(i));
    while (kq::platform::WideToString(server.emb_Go().text()).rfind("END", 0) != 0) {
    }
    std::string value;
    for (int i = 0; i < kAttributes; ++i) server.GetValue(c.Name(i), value);
    if (!lazy) server.emb_UnLoad();
  }
  state.SetLabel(lazy ? "lazy" : "loaded each time");
}
BENCHMARK(BM_DirectCalls)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A configuration of n entries over a configurator of 50 attributes (names
// repeat past 50), small so that its load, the same for every n, does not
// hide the growth.
void BM_ValidateConfig(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  static Configurator c(50);
  std::string input = "<CUD>";
  for (size_t i = 0; i < n; ++i)
    input += "<ITEM NAME=\"" + c.Name(i) + "\" VALUE=\"" + c.Value(i) + "\"/>";
  input += "</CUD>";
  XServer server;
  std::string reply;
  for (auto _ : state) {
    server.ValidateConfig(input, c.path, "XML", reply);
    benchmark::DoNotOptimize(reply);
  }
  if (reply.find("ERROR") != std::string::npos) state.SkipWithError(reply.c_str());
  state.SetComplexityN(static_cast<int64_t>(n));
}
BENCHMARK(BM_ValidateConfig)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
