// The wallet client without a chain: set-up rules, the response event, refused input, and the
// transport's failures against small HTTP servers on loopback.
#include <gtest/gtest.h>

#include "support/ResultValue.h"
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "platform/engine/Log.h"
#include "WalletFixture.h"

namespace {

using nlohmann::json;
using wallettest::WalletFixture;

// Both addresses are all lower case and so carry no checksum; tests about checksums change the
// case of letters.
constexpr const char* kSender = "0x90f8bf6a479f320ead074411a4b0e7944ea8c9c1";
constexpr const char* kReceiver = "0xffcf8fdee72ac11b5c542428b35eef5769c409f0";

// A loopback port with nothing listening on it.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind lets the system pick a free port, which getsockname then
  // reads back. The socket never listens, and after close a connection to the port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// An HTTP server on loopback answering with `handler`, on a thread of its own.
class LoopbackServer {
 public:
  // Binding comes before the thread starts, so the port is known as soon as the constructor
  // returns and a test can put Url() into its set-up.
  explicit LoopbackServer(httplib::Server::Handler handler) {
    // The pattern takes a POST to any path, so a handler can choose its behaviour by
    // `request.path`.
    _server.Post(".*", std::move(handler));
    _server.set_keep_alive_max_count(1);  // one request a connection, so stop() need not wait
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // Waits for the accept loop to run, at most 5000 sleeps of a millisecond, so a test that ends
    // quickly does not call stop() before the loop has begun.
    for (int i = 0; i < 5000 && !_server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, which lets the thread end. The join must follow, since
  // destroying a joinable std::thread terminates the program and the thread still uses `_server`.
  ~LoopbackServer() {
    _server.stop();
    _thread.join();
  }
  int Port() const { return _port; }
  std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(_port) + path; }

 private:
  httplib::Server _server;
  std::thread _thread;
  int _port = 0;
};

// A JSON-RPC answer with `result` to the call in `request`.
std::string ResultFor(const httplib::Request& request, const json& result) {
  // The id is copied from the request because the client rejects an answer that carries another
  // one.
  return json{{"jsonrpc", "2.0"}, {"id", json::parse(request.body).at("id")}, {"result", result}}.dump();
}

TEST_F(WalletFixture, set_up_happens_once_until_cleanup) {
  EXPECT_EQ(wallet::NetworkSettings::Main("http://127.0.0.1:1/").chainId, 2020);
  EXPECT_EQ(wallet::NetworkSettings::Test("http://127.0.0.1:1/").chainId, 2021);
  // Each refused set-up must leave the client as it was, which the IsSetUp check after them
  // confirms. The hub ports 0 and 65536 lie just outside the valid range of 1 to 65535.
  EXPECT_THROW(walletClient.Setup(wallet::AppSetup{"game", "game://back", wallet::NetworkSettings::Test("")}),
               std::invalid_argument);
  EXPECT_THROW(walletClient.Setup(wallet::HubSetup{"session", 0}), std::invalid_argument);
  EXPECT_THROW(walletClient.Setup(wallet::HubSetup{"session", 65536}), std::invalid_argument);
  EXPECT_THROW(walletClient.Setup(wallet::HubSetup{"", 8000}), std::invalid_argument);
  EXPECT_FALSE(walletClient.IsSetUp());

  walletClient.Setup(wallet::AppSetup{"game", "game://back", wallet::NetworkSettings::Main("http://127.0.0.1:1/")});
  EXPECT_TRUE(walletClient.IsSetUp());
  EXPECT_EQ(walletClient.ChainId(), 2020);
  EXPECT_EQ(walletClient.ClientId(), "game");
  EXPECT_EQ(walletClient.DeepLinkCallback(), "game://back");
  // A second set-up is a logic_error whichever kind it is, even with valid settings; only Cleanup
  // makes room for another.
  EXPECT_THROW(walletClient.Setup(wallet::AppSetup{"game", "", wallet::NetworkSettings::Test("http://127.0.0.1:1/")}),
               std::logic_error);
  EXPECT_THROW(walletClient.Setup(wallet::HubSetup{"session", 8000}), std::logic_error);

  walletClient.Cleanup();
  EXPECT_FALSE(walletClient.IsSetUp());
  walletClient.Setup(wallet::HubSetup{"session", 8000});
  // A hub set-up names no network, so there is no chain id to report, not even the one of the app
  // set-up before it.
  EXPECT_EQ(walletClient.ChainId(), std::nullopt);
  EXPECT_EQ(&wallet::Wallet::Instance(), &wallet::Wallet::Instance());
}

TEST_F(WalletFixture, requests_return_fresh_guid_states_and_answer_in_a_later_frame) {
  // The form of a random (version 4) GUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> states;
  // The client has not been set up, so the requests need no server and each must still return a
  // state and be answered.
  for (int i = 0; i < 20; ++i) {
    const std::string state = walletClient.RequestAuthorization("profile");
    EXPECT_TRUE(std::regex_match(state, guid)) << state;
    states.insert(state);
  }
  EXPECT_EQ(states.size(), 20u);
  // Because the answer comes in a later frame, a caller has time to store the returned state
  // before the listener is called with it.
  EXPECT_TRUE(answers.empty()) << "never answered inside the call";
  Step();
  ASSERT_EQ(answers.size(), 20u);
  for (const auto& state : states) {
    const json answer = json::parse(answers.at(state));
    EXPECT_EQ(answer["error"]["code"], wallet::kDisconnected);
    EXPECT_EQ(answer["error"]["message"], "the wallet is not set up");
  }
  EXPECT_EQ(requestsSent, 0);
}

TEST_F(WalletFixture, a_removed_listener_hears_nothing_more) {
  int heard = 0;
  // The listener is kept in a variable because the same object has to be passed again to remove
  // it.
  const wallet::Wallet::ResponseListener second([&](const std::string&, const std::string&) { ++heard; });
  walletClient.AddResponseListener(second);
  // Without a set-up the request is answered with an error, which is enough to make the response
  // event fire.
  walletClient.PersonalSign("hi", kSender);
  Step();
  EXPECT_EQ(heard, 1);
  walletClient.RemoveResponseListener(second);
  const std::string state = walletClient.PersonalSign("hi", kSender);
  Step();
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(answers.count(state), 1u) << "the other listener still hears";
}

TEST_F(WalletFixture, a_listener_that_throws_is_logged_and_the_listeners_after_it_still_hear) {
  engine::ScopedLogCapture log;
  const wallet::Wallet::ResponseListener thrower([](const std::string&, const std::string&) {
    throw std::runtime_error("listener broke");
  });
  // The fixture's own listener is taken out and added again behind the thrower, so it can only
  // hear the answer if the exception did not end the round.
  walletClient.RemoveResponseListener(listener);
  walletClient.AddResponseListener(thrower);
  walletClient.AddResponseListener(listener);
  const std::string state = walletClient.RequestAuthorization("profile");
  Step();
  EXPECT_EQ(answers.count(state), 1u);
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "wallet: a response listener failed: listener broke"), 1u);
}

TEST_F(WalletFixture, bad_input_is_answered_with_a_clear_error_and_nothing_is_sent) {
  // Nothing listens on this port. A request that slipped past the checks would come back as a
  // connection failure and not as kInvalidParams.
  walletClient.Setup(wallet::AppSetup{"game", "", wallet::NetworkSettings::Test(
                                                      "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/")});
  const std::string token = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  auto& w = walletClient;
  // The requests are all made while this list is built, and the answers are collected by state in
  // the loop below. The contract parameter that fails differs from `token` only in the case of its
  // last letter, which breaks its checksum. Parameters are numbered from 1 in the messages. Two
  // cases also pass an empty parameter list: uint257 is reported before the missing parameters,
  // and so is the bad contract address "ronin:zz".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {w.SendNativeToken("0x123", "1", kSender), "receiver: invalid address \"0x123\""},
      {w.SendNativeToken(kReceiver, "1.5", kSender), "invalid value"},
      {w.SendNativeToken(kReceiver, "1", "nobody"), "sender: invalid address"},
      {w.SendTransaction(kReceiver, "0xzz", "0", kSender), "invalid call data"},
      {w.SendTransaction("", "0x", "0", kSender), "target: invalid address"},
      {w.WriteContract(token, "transfer(address,uint256)", R"(["0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", 1])", "0",
                       kSender),
       "parameter 1 (address): invalid address"},
      {w.WriteContract(token, "transfer(address,uint256)", "[1]", "0", kSender), "expected 2 parameters, got 1"},
      {w.WriteContract(token, "transfer(address,uint256)", R"([")" + std::string(kReceiver) + R"(", -5])", "0", kSender),
       "parameter 2 (uint256): negative value"},
      {w.WriteContract(token, "transfer(address,uint257)", "[]", "0", kSender), "unknown type name \"uint257\""},
      {w.WriteContract("ronin:zz", "transfer(address,uint256)", "[]", "0", kSender), "contract: invalid address"},
      {w.SignTypedData("not json", kSender), "typed data is not a JSON object"},
      {w.SignTypedData(R"({"types": {}, "domain": {}, "message": {}})", kSender), "typed data has no \"primaryType\""},
      {w.PersonalSign("hello", "ronin:1234"), "signer: invalid address"},
  };
  for (const auto& [state, fragment] : cases) {
    const json answer = Answer(state);
    EXPECT_EQ(answer["error"]["code"], wallet::kInvalidParams) << fragment;
    // Only a fragment is compared, so the messages may say more around it.
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(fragment), std::string::npos)
        << answer["error"]["message"] << " should name " << fragment;
  }
  // The fixture's count shows that the input was refused before the transport was used.
  EXPECT_EQ(requestsSent, 0);
}

TEST_F(WalletFixture, a_node_that_is_down_or_silent_gives_an_error_answer) {
  walletClient.Setup(wallet::AppSetup{
      "game", "", wallet::NetworkSettings::Test("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/")});
  json answer = Answer(walletClient.SendNativeToken(kReceiver, "1", kSender));
  EXPECT_EQ(answer["error"]["code"], wallet::kDisconnected);
  EXPECT_NE(answer["error"]["message"].get<std::string>().find("cannot be reached"), std::string::npos) << answer;

  // A node that takes the connection and never answers: the request's time-out ends it.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  // As in ClosedPort, the port stays 0 so that the system chooses one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket listens but nobody calls accept. The system completes the connection from the
  // backlog by itself, so the client connects, sends, and then waits for an answer.
  ASSERT_EQ(listen(silent, 4), 0);
  socklen_t length = sizeof address;
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  // The client still holds the set-up with the closed port, and a second Setup without Cleanup
  // would throw.
  walletClient.Cleanup();
  wallet::AppSetup setup{"game", "", wallet::NetworkSettings::Test("http://127.0.0.1:" +
                                                                   std::to_string(ntohs(address.sin_port)) + "/")};
  // Half a second keeps the wait short.
  setup.requestTimeoutSeconds = 0.5;
  walletClient.Setup(setup);
  answer = Answer(walletClient.RequestAuthorization("profile"));
  // Closed only after the answer is in. Closing earlier would drop the connection, and the
  // time-out would no longer be what ends the request.
  close(silent);
  EXPECT_EQ(answer["error"]["code"], wallet::kDisconnected) << answer;
  EXPECT_FALSE(walletClient.IsConnected());
}

TEST_F(WalletFixture, hub_requests_go_to_loopback_with_the_session_header_and_no_chain) {
  // The handler fills these on the server's thread. They are read only after Answer has returned,
  // when the response they belong to has arrived.
  std::string session, body, path;
  LoopbackServer hub([&](const httplib::Request& request, httplib::Response& response) {
    session = request.get_header_value("Wallet-Session");
    body = request.body;
    path = request.path;
    response.set_content(ResultFor(request, "0x" + std::string(64, 'a')), "application/json");
  });
  // Capturing starts before Setup, so whatever set-up itself logs is searched for the session as
  // well.
  engine::ScopedLogCapture log;
  walletClient.Setup(wallet::HubSetup{"hub-session-7f3a", hub.Port()});
  const json answer = Answer(walletClient.SendNativeToken(kReceiver, "0x10", kSender));
  EXPECT_EQ(answer["result"], "0x" + std::string(64, 'a'));
  EXPECT_EQ(session, "hub-session-7f3a");
  EXPECT_EQ(path, "/");
  const json call = json::parse(body);
  EXPECT_EQ(call["method"], "eth_sendTransaction");
  // The whole object is compared, so an added key such as a chain id would fail here. The value
  // stays "0x10" as the caller wrote it.
  EXPECT_EQ(call["params"][0], (json{{"from", kSender}, {"to", kReceiver}, {"value", "0x10"}}));
  // The session id belongs in the request header alone and must not show up in any log line.
  for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find("hub-session-7f3a"), std::string::npos) << line.text;
}

TEST_F(WalletFixture, answers_that_are_not_json_rpc_answers_to_the_call_become_errors) {
  // The path picks the fault: a body that is not JSON, a valid answer with the id raised by one,
  // or a proper JSON-RPC error under HTTP status 500.
  LoopbackServer node([](const httplib::Request& request, httplib::Response& response) {
    const json call = json::parse(request.body);
    if (request.path == "/text") response.set_content("hello", "text/plain");
    if (request.path == "/other-id")
      response.set_content(json{{"jsonrpc", "2.0"}, {"id", call["id"].get<int>() + 1}, {"result", 1}}.dump(), "application/json");
    if (request.path == "/status-500") {
      response.status = 500;
      response.set_content(
          json{{"jsonrpc", "2.0"}, {"id", call["id"]}, {"error", {{"code", -32000}, {"message", "busy"}}}}.dump(),
          "application/json");
    }
  });
  // Neither reply can be taken as an answer to this call, so both end in the client's own
  // kInternalError.
  EXPECT_EQ(Rpc(node.Url("/text"), "eth_chainId", json::array()).errorCode, wallet::kInternalError);
  EXPECT_EQ(Rpc(node.Url("/other-id"), "eth_chainId", json::array()).errorCode, wallet::kInternalError);
  const wallet::RpcReply busy = Rpc(node.Url("/status-500"), "eth_chainId", json::array());
  EXPECT_EQ(busy.errorCode, -32000) << "a JSON-RPC error keeps its code whatever the HTTP status";
  EXPECT_EQ(busy.errorMessage, "busy");
  // `raw` keeps the node's reply as JSON text, beside the fields taken out of it.
  EXPECT_EQ(json::parse(busy.raw)["error"]["message"], "busy");
}

TEST_F(WalletFixture, authorisation_connects_only_the_set_up_it_was_asked_in) {
  // The handler reads this by reference, so assigning to it changes what the node answers next. It
  // is changed only between requests, after the previous answer has arrived.
  json accounts = json::array({kSender});
  LoopbackServer node([&](const httplib::Request& request, httplib::Response& response) {
    response.set_content(ResultFor(request, accounts), "application/json");
  });
  walletClient.Setup(wallet::AppSetup{"game", "", wallet::NetworkSettings::Test(node.Url())});
  // This request belongs to the first set-up, and the frames that deliver its answer run only
  // after the second is in place. Both set-ups hold equal values, so comparing settings would not
  // tell them apart.
  const std::string early = walletClient.RequestAuthorization("profile");
  walletClient.Cleanup();
  walletClient.Setup(wallet::AppSetup{"game", "", wallet::NetworkSettings::Test(node.Url())});
  EXPECT_EQ(Answer(early)["result"], accounts) << "an answer after clean-up still reaches the game";
  EXPECT_FALSE(walletClient.IsConnected()) << "but it does not connect the new set-up";

  EXPECT_EQ(Result(walletClient.RequestAuthorization("wallet:sign")), accounts);
  EXPECT_TRUE(walletClient.IsConnected());
  EXPECT_EQ(walletClient.Accounts(), std::vector<std::string>{kSender});
  EXPECT_EQ(walletClient.Scope(), "wallet:sign");

  // The client is connected at this point, so an empty list has to end the connection, not merely
  // fail to make one.
  accounts = json::array();
  Answer(walletClient.RequestAuthorization("wallet:sign"));
  EXPECT_FALSE(walletClient.IsConnected()) << "no account, no connection";

  // Every account must be an address; one that is not connects nothing and the game hears why.
  const std::string badChecksum = "0x90F8bf6a479f320ead074411a4b0e7944ea8c9c1";
  // In turn: text that is no address, a good address followed by a short one, a wrong checksum, a
  // number, and a string in place of the list. The second shows that one bad entry refuses the
  // whole list.
  for (const json& answered : {json::array({"not-an-address"}), json::array({kSender, "0x1234"}),
                               json::array({badChecksum}), json::array({42}), json("0x90f8")}) {
    SCOPED_TRACE(answered.dump());
    // Connects first in every round, so the checks below prove that the refused answer dropped the
    // existing connection and its accounts.
    accounts = json::array({kSender});
    ASSERT_EQ(Result(walletClient.RequestAuthorization("wallet:sign")), accounts);
    accounts = answered;
    const json refused = Answer(walletClient.RequestAuthorization("wallet:sign"));
    EXPECT_EQ(refused["error"]["code"], wallet::kInternalError);
    EXPECT_FALSE(refused["error"]["message"].get<std::string>().empty());
    EXPECT_FALSE(walletClient.IsConnected());
    EXPECT_TRUE(walletClient.Accounts().empty());
  }
  // The same address with its letters cased by ChecksumAddress, and the accounts are handed on in
  // that spelling.
  accounts = json::array({wallet::ChecksumAddress(ValueOf(wallet::ParseAddress(kSender)))});
  EXPECT_EQ(Result(walletClient.RequestAuthorization("wallet:sign")), accounts) << "a right checksum connects";
  EXPECT_TRUE(walletClient.IsConnected());
  walletClient.Cleanup();
  EXPECT_TRUE(walletClient.Accounts().empty());
}

}  // namespace
