#include "apps/devserver/DevServices.h"

#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "apps/devserver/Analytics.h"
#include "apps/devserver/ConnectionThreads.h"
#include "apps/devserver/ContentFiles.h"
#include "apps/devserver/LoginServices.h"
#include "apps/devserver/NetworkRig.h"
#include "platform/json/Record.h"
#include "shell/common/ServerRecords.h"

namespace devserver {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr std::size_t kMaxBodyBytes = 1 << 20;       // every request body the services take is small
constexpr std::size_t kChunkBytes = 64 * 1024;       // what one write of a streamed body sends
constexpr std::size_t kMaxLoggedText = 120;          // of a path or header value in a log line
constexpr std::size_t kMaxConnections = 512;         // connections answered at once; more wait

// The port of an http(s) address ("http://127.0.0.1:8545/" gives 8545), else the scheme's default.
std::int32_t PortOf(const std::string& address) {
  const bool secure = address.starts_with("https://");
  const std::string_view rest = std::string_view(address).substr(secure ? 8 : 7);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  const auto colon = authority.rfind(':');
  std::int32_t port = 0;
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error == std::errc() && end == digits.data() + digits.size()) return port;
  }
  return secure ? 443 : 80;
}

// The note of the request being answered on this thread, for its log line. The HTTP library calls
// the handler and then the logger on the same thread for each request.
thread_local std::string t_note;

// Where a reply is cut when its path closes the connection mid-body: half of it.
constexpr std::uint64_t CutPoint(std::uint64_t length) { return length / 2; }

// A text fit for one log line: control characters become '?', long texts are cut.
std::string LogText(const std::string& text) {
  std::string clean;
  for (const char c : text.substr(0, kMaxLoggedText)) {
    const auto byte = static_cast<unsigned char>(c);
    clean.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
  }
  if (text.size() > kMaxLoggedText) clean += "...";
  return clean;
}

std::string HeaderForLog(const httplib::Request& request, const char* name) {
  return request.has_header(name) ? LogText(request.get_header_value(name)) : "-";
}

// A route pattern that matches exactly `path` (the library takes regular expressions).
std::string Exactly(std::string_view path) {
  std::string pattern;
  for (const char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern;
}

// The byte ranges that the library parsed from the Range header, taken out of the request so that
// the library does not slice the reply again: the services answer ranges themselves (with
// If-Range, and 416 past the end). The request object is the library's own non-const one, handed
// to handlers as const.
std::vector<ByteRange> TakeRanges(const httplib::Request& request) {
  auto& ranges = const_cast<httplib::Request&>(request).ranges;
  std::vector<ByteRange> taken(ranges.begin(), ranges.end());
  ranges.clear();
  return taken;
}

HttpBaseCallback StateOnly(std::int32_t state) {
  HttpBaseCallback answer;
  answer.state = state;
  return answer;
}

}  // namespace

// [SECTION] State

struct DevServices::State {
  explicit State(Options o)
      : options(std::move(o)),
        login(options.settings, options.rsaKeyBits),
        content(options.contentDir),
        scenario(std::make_shared<const Scenario>(options.scenario)),
        rig(options.scenario.network) {}

  // What a service gets for one request.
  struct Call {
    const httplib::Request& request;
    const Scenario& scenario;
    const std::vector<ByteRange>& ranges;
  };
  using Service = std::function<Reply(State&, const Call&)>;

  void Route();
  httplib::Server::Handler Wrap(Service service);
  std::pair<std::shared_ptr<const Scenario>, std::optional<PathRule>> Take(const std::string& path);
  bool WaitUnlessStopping(double seconds);
  void Send(Reply reply, httplib::Response& response, bool closeMidBody, std::shared_ptr<RiggedAnswer> rigged);
  void Log(const std::string& line);

  Reply ConfigurationUrl(const Scenario& scenario) const;
  Reply Configuration(const Scenario& scenario) const;
  Reply LoginList(const Scenario& scenario) const;
  Reply Analytics(const std::string& body);
  Reply Content(const Call& call);
  std::string ContentFolderUrl(const Scenario& scenario) const;

  Options options;
  httplib::Server server;
  std::thread thread;
  bool started = false;
  Endpoints urls;
  int port = 0;
  int listener = -1;  // the listening socket, once bound

  LoginServices login;
  ContentFiles content;

  mutable std::mutex mutex;  // guards the three below
  std::shared_ptr<const Scenario> scenario;
  std::map<std::string, int> requestCounts;  // per path with a rule, since the scenario was set
  std::vector<std::string> records;          // accepted analytics records

  NetworkRig rig;  // its own lock; the scenario's network table lives there once started

  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stopping = false;

  std::mutex logMutex;
};

void DevServices::State::Log(const std::string& line) {
  if (!options.log) return;
  const std::lock_guard lock(logMutex);
  options.log(line);
}

std::pair<std::shared_ptr<const Scenario>, std::optional<PathRule>> DevServices::State::Take(
    const std::string& path) {
  const std::lock_guard lock(mutex);
  const PathRule* rule = scenario->paths.Find(path);
  if (!rule) return {scenario, std::nullopt};
  const int count = ++requestCounts[path];
  if (rule->times > 0 && count > rule->times) return {scenario, std::nullopt};
  return {scenario, *rule};
}

bool DevServices::State::WaitUnlessStopping(double seconds) {
  std::unique_lock lock(stopMutex);
  return !stopSignal.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
}

void DevServices::State::Send(Reply reply, httplib::Response& response, bool closeMidBody,
                              std::shared_ptr<RiggedAnswer> rigged) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  t_note = std::move(reply.note);
  const std::uint64_t length = reply.Length();
  if (length == 0 || (!closeMidBody && !reply.file && !rigged)) {
    response.set_content(reply.body, reply.contentType);
    return;
  }
  // Streamed: a file part is read while it is sent; a cut body stops at its cut point, and the
  // library closes the connection when the provider gives up; the network rig paces the pieces,
  // stalls and resets them by their position in the resource.
  const std::uint64_t limit = closeMidBody ? CutPoint(length) : length;
  auto source = std::make_shared<Reply>(std::move(reply));
  response.set_content_provider(
      static_cast<std::size_t>(length), source->contentType,
      [source, limit, rigged](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(limit - offset, kChunkBytes));
        if (rigged && (count = rigged->Allow(source->fileOffset + offset, count)) == 0) return false;
        if (!source->file) return sink.write(source->body.data() + offset, count);
        std::string buffer(count, '\0');
        const ssize_t got = ::pread(source->file->Fd(), buffer.data(), count,
                                    static_cast<off_t>(source->fileOffset + offset));
        return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
}

httplib::Server::Handler DevServices::State::Wrap(Service service) {
  return [this, service = std::move(service)](const httplib::Request& request, httplib::Response& response) {
    const std::vector<ByteRange> ranges = TakeRanges(request);
    const auto [current, rule] = Take(request.path);
    std::shared_ptr<RiggedAnswer> rigged =
        rig.Admit(request.path, ConnectionId{request.remote_addr, request.remote_port, request.local_port});
    Reply reply;
    if (rigged && !rigged->WaitLatency()) {
      reply = Reply::Text(503, "stopping\n", "stopped during its latency");
    } else if (rule && rule->delay > 0 && !WaitUnlessStopping(rule->delay)) {
      reply = Reply::Text(503, "stopping\n", "stopped during its delay");
    } else if (rule && rule->status != 0) {
      reply = Reply::Text(rule->status, rule->body.value_or("scenario failure\n"), "scenario failure");
    } else if (rule && rule->body) {
      reply = Reply::Json(*rule->body, "scenario body");
    } else {
      try {
        reply = service(*this, Call{request, *current, ranges});
      } catch (const std::exception& error) {
        reply = Reply::Text(500, "internal error\n", std::string("internal error: ") + error.what());
      }
    }
    // Held, reset or dropped before the status line: the connection is reset, so whatever the
    // library writes next goes nowhere.
    if (rigged && !rigged->Begin(reply.file ? reply.fileOffset : 0)) reply.note = "dropped by the network conditions";
    Send(std::move(reply), response, rule && rule->closeMidBody, std::move(rigged));
  };
}

// [SECTION] Configuration services

std::string DevServices::State::ContentFolderUrl(const Scenario& current) const {
  return current.contentVersion ? urls.contentBase + "Android/" + *current.contentVersion + "/" : urls.contentBase;
}

Reply DevServices::State::ConfigurationUrl(const Scenario& current) const {
  SververConfigurationUrl answer;
  answer.state = current.states.configurationUrl;
  if (answer.state == 0) answer.data = ConfigurationUrlData{current.endpoints.addr.value_or(urls.url), current.auditServer};
  return Reply::Json(json::Write(answer));
}

Reply DevServices::State::Configuration(const Scenario& current) const {
  SververStateData answer;
  answer.state = current.states.configuration;
  if (answer.state != 0) return Reply::Json(json::Write(answer));
  SververState config;
  config.stopServerInfo = current.stopServerInfo;
  config.serverInfosMap = current.serverInfosMap;
  const auto entry = [](const std::optional<std::string>& number, std::int32_t type) {
    VersionInfo version;
    version.versionNumber = number;
    version.versionType = type;
    return version;
  };
  if (current.appVersion) config.versionInfos.push_back(entry(current.appVersion, 0));
  if (current.contentVersion) {
    config.versionInfos.push_back(entry(current.contentVersion, 1));
    config.versionInfos.back().customRemoteUrl = current.customRemoteUrl.value_or(urls.contentBase);
  }
  config.clientServerInfo = current.clientServerInfo;
  const EndpointOverrides& endpoints = current.endpoints;
  config.loginUrl = endpoints.loginUrl.value_or(urls.loginUrl);
  config.logUrl = endpoints.logUrl.value_or(urls.logServer);
  config.rsaKeyUrl = endpoints.rsaKeyUrl.value_or(urls.rsaKeyUrl);
  config.desKeyUrl = endpoints.desKeyUrl.value_or(urls.desKeyUrl);
  config.userIdBySdk = endpoints.userIdBySdk.value_or(urls.switchUrl);
  config.walletInfo = current.walletInfo;
  if (!options.walletNode.empty()) {
    if (!config.walletInfo) config.walletInfo = WalletInfo{};
    config.walletInfo->roninConnectUrl = options.walletNode;
    config.walletInfo->roninConnectPort = PortOf(options.walletNode);
  }
  config.clientKey = current.clientKey;
  answer.data = std::move(config);
  return Reply::Json(json::Write(answer));
}

Reply DevServices::State::LoginList(const Scenario& current) const {
  ServerDatas list;
  for (const auto& [key, server] : current.serverInfosMap) {
    std::int32_t port = 0;
    try {
      port = std::stoi(server.port.value_or("0"));
    } catch (const std::exception&) {
      // a port that is not a number is listed as 0
    }
    list.Server.emplace_back(static_cast<std::int32_t>(server.serverId), server.ip, port, server.name);
  }
  const ClientServerInfo limits = current.clientServerInfo.value_or(ClientServerInfo{});
  list.WriteToken = limits.writeToken;
  list.CheckServer = limits.checkServer;
  list.NeedMemery = limits.needMemery;
  list.SdkVersion = limits.sdkVersion;
  list.VersionNum = current.appVersion.value_or("");
  list.CustomRemoteUrl = ContentFolderUrl(current);
  list.AdsVersionNum = current.contentVersion.value_or("");
  return Reply::Json(json::Write(list));
}

// [SECTION] Analytics

Reply DevServices::State::Analytics(const std::string& body) {
  const DecodedRecord decoded = DecodeAnalyticsBody(body, options.settings.key, options.settings.iv);
  if (!decoded.line) {
    Reply reply = Reply::Json(json::Write(StateOnly(decoded.state)), "record refused: " + decoded.why);
    reply.status = 400;
    return reply;
  }
  const std::string& line = *decoded.line;
  const std::lock_guard lock(mutex);
  if (!options.analyticsFile.empty()) {
    std::ofstream out(options.analyticsFile, std::ios::binary | std::ios::app);
    out << line << '\n';
    out.flush();
    if (!out) return Reply::Text(500, "the record could not be stored\n", "cannot append to the analytics file");
  }
  records.push_back(line);
  return Reply::Json(json::Write(StateOnly(0)), "record " + std::to_string(records.size()) + " appended");
}

// [SECTION] Content

Reply DevServices::State::Content(const Call& call) {
  const std::string& path = call.request.path;
  if (!call.scenario.contentVersion) return Reply::Text(404, "not found\n", "no content version offered");
  const std::string prefix = std::string(Paths::Content) + "Android/" + *call.scenario.contentVersion + "/";
  if (path.compare(0, prefix.size(), prefix) != 0)
    return Reply::Text(404, "not found\n", "not the offered content version");
  return content.Get(std::string_view(path).substr(prefix.size()), call.ranges,
                     call.request.get_header_value("If-Range"));
}

// [SECTION] Routes

void DevServices::State::Route() {
  const auto answer = [this](auto method) { return Wrap(std::move(method)); };
  server.Get(Exactly(Paths::ConfigurationUrl),
             answer([](State& s, const Call& call) { return s.ConfigurationUrl(call.scenario); }));
  server.Get(Exactly(Paths::Configuration),
             answer([](State& s, const Call& call) { return s.Configuration(call.scenario); }));
  server.Get(Exactly(Paths::RsaKey), answer([](State& s, const Call& call) { return s.login.RsaKey(call.scenario); }));
  server.Post(Exactly(Paths::DesKey),
              answer([](State& s, const Call& call) { return s.login.DesKey(call.request.body, call.scenario); }));
  server.Post(Exactly(Paths::Login),
              answer([](State& s, const Call& call) { return s.login.Login(call.request.body, call.scenario); }));
  server.Post(Exactly(Paths::Switch),
              answer([](State& s, const Call& call) { return s.login.Switch(call.request.body, call.scenario); }));
  server.Get(Exactly(Paths::LoginList), answer([](State& s, const Call& call) { return s.LoginList(call.scenario); }));
  server.Post(Exactly(Paths::Analytics), answer([](State& s, const Call& call) { return s.Analytics(call.request.body); }));
  server.Get(Exactly(Paths::Content) + ".*", answer([](State& s, const Call& call) { return s.Content(call); }));

  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    t_note.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    std::string line = request.method + " " + LogText(request.path) + " version=" + HeaderForLog(request, "version") +
                       " platform=" + HeaderForLog(request, "platform") + " -> " + std::to_string(response.status);
    if (!t_note.empty()) line += " (" + t_note + ")";
    t_note.clear();
    Log(line);
  });
  server.set_payload_max_length(kMaxBodyBytes);
  // Address reuse only: the library's default also shares the port with another listener, and a
  // second development server on a port in use must fail rather than take half the requests.
  server.set_socket_options([this](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listener = socket;
  });
  // Answers leave at once: a reply written in two pieces would otherwise wait for the client's
  // delayed acknowledgement (about 40 ms) on a kept-alive connection.
  server.set_tcp_nodelay(true);
  // An idle kept-alive connection holds a thread; a short time-out lets Stop() return quickly.
  server.set_keep_alive_timeout(1);
  // A thread per connection: connections that the network rig holds open must not queue the rest.
  server.new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
}

// [SECTION] DevServices

DevServices::DevServices(Options options) : _state(std::make_unique<State>(std::move(options))) {
  const std::string& node = _state->options.walletNode;
  if (!node.empty() && !node.starts_with("http://") && !node.starts_with("https://"))
    throw std::invalid_argument("the wallet node must be an http:// or https:// address, got \"" + node + "\"");
  _state->Route();
}

DevServices::~DevServices() { Stop(); }

int DevServices::Start() {
  State& s = *_state;
  if (s.started) throw std::logic_error("DevServices::Start: already started");
  const int port = s.options.port == 0 ? s.server.bind_to_any_port(kHost)
                                       : (s.server.bind_to_port(kHost, s.options.port) ? s.options.port : -1);
  if (port <= 0)
    throw std::runtime_error(std::string("development services: cannot bind ") + kHost + ":" +
                             std::to_string(s.options.port));
  s.port = port;
  // The library listens with a backlog of 5: a burst of connections (fifty analytics posts at
  // once) would see its surplus SYNs dropped and retried a second later. Listening again on the
  // bound socket raises the backlog.
  if (s.listener >= 0) ::listen(s.listener, SOMAXCONN);
  const std::string base = std::string("http://") + kHost + ":" + std::to_string(port);
  const auto at = [&](std::string_view path) { return base + std::string(path); };
  s.urls = Endpoints{base,
                     at(Paths::ConfigurationUrl),
                     at(Paths::Configuration),
                     at(Paths::RsaKey),
                     at(Paths::DesKey),
                     at(Paths::Login),
                     at(Paths::Switch),
                     at(Paths::LoginList),
                     at(Paths::Analytics),
                     at(Paths::Content)};
  s.started = true;
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // The library's stop() only takes effect once its accept loop runs; wait for it (the socket
  // already listens, so this is a matter of the thread starting).
  for (int i = 0; i < 5000 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

void DevServices::Stop() {
  State& s = *_state;
  if (!s.thread.joinable()) return;
  {
    const std::lock_guard lock(s.stopMutex);
    s.stopping = true;
  }
  s.stopSignal.notify_all();
  s.rig.Stop();
  s.server.stop();
  s.thread.join();
}

int DevServices::Port() const { return _state->port; }

Endpoints DevServices::Urls() const { return _state->urls; }

DeploymentSettings DevServices::PointSettingsAt(DeploymentSettings settings) const {
  const Endpoints& urls = _state->urls;
  settings.getUrl = urls.getUrl;
  settings.url = urls.url;
  settings.logServer = urls.logServer;
  settings.loginJsonUrl = urls.loginJsonUrl;
  settings.CustomRemoteUrl = _state->ContentFolderUrl(CurrentScenario());
  return settings;
}

void DevServices::SetScenario(Scenario scenario) {
  _state->rig.Replace(scenario.network);
  auto next = std::make_shared<const Scenario>(std::move(scenario));
  const std::lock_guard lock(_state->mutex);
  _state->scenario = std::move(next);
  _state->requestCounts.clear();
}

Scenario DevServices::CurrentScenario() const {
  Scenario current = [this] {
    const std::lock_guard lock(_state->mutex);
    return *_state->scenario;
  }();
  current.network = _state->rig.Table();
  return current;
}

void DevServices::SetNetwork(const std::string& path, NetworkConditions conditions) {
  NetworkTable one;
  one.Set(path, conditions);
  CheckNetworkTable(one);
  _state->rig.Set(path, conditions);
}

void DevServices::LiftNetwork(const std::string& path) { _state->rig.Set(path, std::nullopt); }

void DevServices::ClearNetwork() { _state->rig.Replace({}); }

int DevServices::HeldAnswers() const { return _state->rig.HeldAnswers(); }

std::vector<std::string> DevServices::AnalyticsRecords() const {
  const std::lock_guard lock(_state->mutex);
  return _state->records;
}

}  // namespace devserver
