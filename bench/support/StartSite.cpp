/*
 * Lays out under nginx's root the files a launcher start asks for, and reads back from a start's
 * trace what it fetched. MakeContent fills _manifest, which LauncherArguments and FetchedFiles
 * then read, so it has to run before them. PointAt and LauncherArguments need the same front,
 * since the saved answers and the settings both carry addresses built from it. Built-in copy,
 * content and settings all use the one key of this process.
 */
#include "bench/support/StartSite.h"

#include <httplib.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "apps/devserver/DevServices.h"
#include "bench/support/Scratch.h"
#include "bench/support/ServedPackages.h"
#include "platform/crypto/Crypto.h"
#include "platform/json/Record.h"
#include "shell/common/ServerRecords.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackage = "DefaultPackage";

// A text as a single-quoted nginx string.
std::string NginxQuoted(const std::string& text) {
  // Quotes and backslashes get a backslash before them, so that neither can end the string early:
  // a'b becomes 'a\'b'.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "'";
}

// The slash has to go because joining an absolute path to _www would drop _www altogether, and
// because a front already ends in one. An empty path makes substr throw.
std::string Path(std::string_view path) { return std::string(path.substr(1)); }  // without its leading "/"

std::string FileSha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  crypto::Sha256 hasher;
  std::vector<char> buffer(1 << 20);
  // The last, short read fails but still delivers bytes, hence the gcount() test: 2.5 MiB is
  // hashed as 1, 1 and 0.5 MiB, and the next read, with a count of 0, ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    hasher.Update(crypto::AsBytes(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()))));
  return crypto::HexEncode(hasher.Finish());
}

// A manifest file's JSON (after its signature line), read without checking the signature.
assets::Manifest UnsignedManifest(const fs::path& file) {
  const auto bytes = ReadBytes(file);
  const std::string text(bytes.begin(), bytes.end());
  // The JSON starts after the first newline. Without a newline find() gives npos, npos + 1 wraps
  // to 0, and the whole text is parsed.
  auto manifest = assets::ReadManifestJson(std::string_view(text).substr(text.find('\n') + 1));
  if (!manifest) throw std::runtime_error(file.string() + ": " + manifest.error());
  return std::move(manifest).value();
}

}  // namespace

StartSite::StartSite(fs::path www, fs::path builtin) : _www(std::move(www)), _builtin(std::move(builtin)) {
  fs::create_directories(_www);
  // The demo's built-in copy, its manifests signed again with the run's key: the launcher checks
  // the built-in copy with the same key as the downloaded content.
  fs::remove_all(_builtin);
  // Whatever stood in the folder was deleted just before, so it must hold nothing else of value.
  fs::copy(SHELL_DEMO_BUILTIN, _builtin, fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(_builtin))
    if (entry.path().extension() == ".manifest")
      WriteBytes(entry.path(), assets::SignManifest(UnsignedManifest(entry.path()), SigningKey()));
}

std::string StartSite::NginxLocations() {
  // The analytics service answers a record it took with state 0; the configuration answers are
  // files without an extension.
  const std::string taken = json::Write(HttpBaseCallback{});
  // The "=" location matches that one path exactly and needs no file. The second gives the files
  // below it a JSON type, which nginx could not derive from a missing extension.
  return "  location = " + std::string(devserver::Paths::Analytics) + " { default_type application/json; return 200 " +
         NginxQuoted(taken) + "; }\n  location /userServer/ { default_type application/json; }\n";
}

// The version here comes from the development services' built-in scenario, while LauncherArguments
// puts _manifest.version at the same place in the address; the two must be equal for the launcher
// to find these files.
fs::path StartSite::ContentFolder() const {
  return _www / Path(devserver::Paths::Content) / "Android" / devserver::Scenario::BuiltIn().contentVersion.value();
}

void StartSite::MakeContent(int count, std::uint64_t size) {
  // Clearing first is required as well as tidy: copy_file below, called without options, throws
  // when its target exists.
  RemoveContent();
  const fs::path folder = ContentFolder();
  fs::create_directories(folder);
  // The demo's package as the content builder made it: its bundles as they are, its manifest
  // (after the signature line) extended and signed again with the run's key.
  const fs::path demo = SHELL_DEMO_CONTENT;
  std::string version;
  std::ifstream(demo / assets::VersionFileName(kPackage)) >> version;
  _manifest = UnsignedManifest(demo / assets::ManifestFileName(kPackage, version));
  for (const auto& bundle : _manifest.bundles) fs::copy_file(demo / bundle.file, folder / bundle.file);
  // This appends to the demo's bundles and indexes the manifest again, so it has to come before
  // the signing: 5 demo bundles and a count of 100 give a signed manifest of 105.
  AddRandomBundles(_manifest, count, size, folder);
  WriteBytes(folder / assets::ManifestFileName(kPackage, _manifest.version), assets::SignManifest(_manifest, SigningKey()));
  WriteBytes(folder / assets::VersionFileName(kPackage), _manifest.version + "\n");
}

void StartSite::RemoveContent() {
  fs::remove_all(_www / Path(devserver::Paths::Content));
  _manifest = {};
}

void StartSite::PointAt(const std::string& front) {
  // `front` must end in a slash, since the paths are appended without their own. Only the text is
  // compared, so answer files deleted from outside are not written again for the same front.
  if (front == _front) return;
  // The development services write the answers, with every address they hold pointed at the
  // front; nginx then serves them as they were.
  devserver::Options options;
  options.rsaKeyBits = 1024;
  options.scenario.customRemoteUrl = front + Path(devserver::Paths::Content);
  auto& endpoints = options.scenario.endpoints;
  endpoints.addr = front + Path(devserver::Paths::Configuration);
  endpoints.logUrl = front + Path(devserver::Paths::Analytics);
  endpoints.loginUrl = front + Path(devserver::Paths::Login);
  endpoints.rsaKeyUrl = front + Path(devserver::Paths::RsaKey);
  endpoints.desKeyUrl = front + Path(devserver::Paths::DesKey);
  endpoints.userIdBySdk = front + Path(devserver::Paths::Switch);
  devserver::DevServices services(std::move(options));
  // Start() gives the port the client connects to. The services object lives only for this call;
  // what remains of it is the two saved answers.
  httplib::Client client("127.0.0.1", services.Start());
  for (const std::string_view path : {devserver::Paths::ConfigurationUrl, devserver::Paths::Configuration}) {
    const auto answer = client.Get(std::string(path));
    if (!answer || answer->status != 200)
      throw std::runtime_error("the development services gave no answer for " + std::string(path));
    WriteBytes(_www / Path(path), answer->body);
  }
  // Set last, so that after an exception above a second call with the same front tries again
  // instead of returning early.
  _front = front;
}

std::vector<std::string> StartSite::LauncherArguments(const fs::path& folder, const std::string& front,
                                                      const fs::path& trace) const {
  fs::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // launcher can be started with it. Before MakeContent the version is empty, and the content
  // address would end in "Android//". The "data" folder is neither made nor cleared here: reusing
  // `folder` keeps what an earlier start left in it.
  std::ofstream(folder / "settings.json") << nlohmann::json({
      {"getUrl", front + Path(devserver::Paths::ConfigurationUrl)},
      {"url", front + Path(devserver::Paths::Configuration)},
      {"logServer", front + Path(devserver::Paths::Analytics)},
      {"loginJsonUrl", front + Path(devserver::Paths::LoginList)},
      {"CustomRemoteUrl", front + Path(devserver::Paths::Content) + "Android/" + _manifest.version + "/"},
      {"manifestPublicKey", ManifestPublicKey()},
  });
  std::ofstream(folder / "device.json") << R"({"platform":"Android","reachability":"local"})";
  std::vector<std::string> arguments = {"--headless",
                                        "--until",
                                        "main",
                                        "--max-seconds",
                                        "900",
                                        "--data-dir",
                                        (folder / "data").string(),
                                        "--settings",
                                        (folder / "settings.json").string(),
                                        "--device",
                                        (folder / "device.json").string(),
                                        "--builtin",
                                        _builtin.string()};
  if (!trace.empty()) arguments.insert(arguments.end(), {"--trace", trace.string()});
  return arguments;
}

std::vector<StartSite::Fetched> StartSite::FetchedFiles(const fs::path& trace) const {
  std::ifstream in(trace);
  if (!in) throw std::runtime_error("cannot read the trace " + trace.string());
  std::map<std::string, std::string> bundleSha;
  // A bundle's digest is taken from the manifest by file name, which spares reading large files
  // again; other files are hashed from disk. The manifest must therefore still be the one the
  // traced start was served.
  for (const auto& bundle : _manifest.bundles) bundleSha[bundle.file] = bundle.sha256;
  std::vector<Fetched> fetched;
  for (std::string line; std::getline(in, line);) {
    const auto entry = nlohmann::json::parse(line);
    // The order of the tests matters: `entry` is const, and nlohmann's const operator[] requires
    // the key to exist, so "method" and "status" are looked up only in "http" entries. Answers
    // with another status, such as 206 or 304, are left out.
    if (entry["kind"] != "http" || entry["method"] != "GET" || entry["status"] != 200) continue;
    const std::string url = entry["url"];
    // "http://127.0.0.1:<port>/<path>[?query]" is the site's file <path>.
    const auto start = url.find('/', url.find("//") + 2);
    const std::string path =
        url.substr(start + 1, url.find('?') == std::string::npos ? std::string::npos : url.find('?') - start - 1);
    const fs::path file = _www / path;
    if (!fs::is_regular_file(file)) throw std::runtime_error("the start fetched " + url + ", which the site does not hold");
    const auto known = bundleSha.find(file.filename().string());
    fetched.push_back({url, known != bundleSha.end() ? known->second : FileSha256(file)});
  }
  return fetched;
}

// Unlike FetchedFiles, a trace that cannot be opened gives 0 here and no exception; a line that is
// not JSON makes parse throw in both.
int ContentUpdatePasses(const fs::path& trace) {
  std::ifstream in(trace);
  int passes = 0;
  for (std::string line; std::getline(in, line);) {
    const auto entry = nlohmann::json::parse(line);
    // The comparison adds 1 or 0. "name" and "payload" are looked up only once the tests before
    // them hold, so other kinds of entry need not have them.
    passes += entry["kind"] == "event" && entry["name"] == "OnLoadStateChange" && entry["payload"] == "DownLoadABFinish";
  }
  return passes;
}

}  // namespace bench
