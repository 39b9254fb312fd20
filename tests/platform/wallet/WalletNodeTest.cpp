// The wallet client against a real EVM node on loopback (EvmNode): native and token transfers,
// signatures recovered by the chain's own ecrecover, the ABI encoding decoded by compiled
// contracts, and the node's errors passed on.
#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include <fstream>

#include "EvmNode.h"
#include "WalletFixture.h"

namespace {

using nlohmann::json;
using wallettest::Amount;
using wallettest::Number;

// Every test gets a fixture object of its own and so a fresh node. A request goes out through
// `walletClient`, and its effect is read back by asking the node directly with Call, Balance, Read
// or Recover, so the client's answer is not the only witness.
class WalletNode : public wallettest::WalletFixture {
 protected:
  // `node` is a member and is therefore already built when this body asks for its URL and
  // accounts. The tests let account 0 pay and sign, and account 1 only receive.
  WalletNode() {
    walletClient.Setup(wallet::AppSetup{"game", "game://wallet", wallet::NetworkSettings::Test(node.Url())});
    sender = node.Accounts().at(0);
    receiver = node.Accounts().at(1);
  }

  // EXPECT_TRUE records a failure but does not leave the function, so after a node error the
  // caller still gets `reply.result`, and the raw reply is in the test's output.
  json Call(std::string method, json params) {
    const wallet::RpcReply reply = Rpc(node.Url(), std::move(method), std::move(params));
    EXPECT_TRUE(reply.ok) << reply.raw;
    return reply.result;
  }

  // The node answers with a hex quantity in the smallest unit of the coin, which Number turns into
  // an Amount so that balances can be added and compared.
  Amount Balance(const std::string& account) {
    return Number(Call("eth_getBalance", json::array({account, "latest"})).get<std::string>());
  }

  // Deploys a compiled test contract with its constructor's encoded arguments; its address.
  std::string Deploy(const std::string& name, const std::vector<std::string>& constructorTypes, const json& arguments) {
    std::ifstream file(WALLET_CONTRACTS);
    const json contracts = json::parse(file);
    std::vector<wallet::abi::Type> types;
    for (const auto& type : constructorTypes) types.push_back(wallet::abi::ParseType(type));
    // Creation data is the contract's code followed directly by its encoded constructor arguments.
    // ToHex puts "0x" in front, which substr(2) drops because the bytecode already begins the
    // string. For a uint256 of 1000000 this adds 64 hex digits ending in f4240; with no
    // constructor types nothing is added.
    const std::string data = contracts.at(name).at("bytecode").get<std::string>() +
                             wallet::ToHex(wallet::abi::EncodeParameters(types, arguments)).substr(2);
    // A transaction without "to" creates a contract. The gas limit 0x2dc6c0 is 3000000.
    const json hash = Call("eth_sendTransaction", json::array({{{"from", sender}, {"data", data}, {"gas", "0x2dc6c0"}}}));
    // The receipt is asked for once, without polling, so this counts on the node having mined the
    // transaction by the time it returns the hash.
    return Call("eth_getTransactionReceipt", json::array({hash})).at("contractAddress").get<std::string>();
  }

  // eth_call of `signature` with `parameters` on `contract`: the returned word.
  std::string Read(const std::string& contract, const std::string& signature, const std::string& parameters) {
    // eth_call runs the contract without a transaction, so a Read changes no state and costs the
    // sender nothing.
    return Call("eth_call", json::array({{{"to", contract}, {"data", wallet::abi::EncodeCallHex(signature, parameters)}}, "latest"}))
        .get<std::string>();
  }

  // The address that signed `digest`, as the chain's ecrecover (the contract at address 1) says.
  std::string Recover(const wallet::Hash& digest, const wallet::Bytes& signature) {
    // The signature is laid out as r (32 bytes), s (32 bytes) and v (1 byte). Some signers give v
    // as 0 or 1, while ecrecover accepts only 27 or 28, so a v of 1 becomes 28.
    std::uint8_t v = signature.at(64);
    if (v < 27) v = static_cast<std::uint8_t>(v + 27);
    wallet::Bytes input(digest.begin(), digest.end());
    // ecrecover reads four words of 32 bytes: digest, v, r, s. The 31 zeros widen the single byte
    // v to a word, and the input comes to 128 bytes.
    input.resize(input.size() + 31, 0);
    input.push_back(v);
    input.insert(input.end(), signature.begin(), signature.begin() + 64);
    const std::string word =
        Call("eth_call", json::array({{{"to", "0x0000000000000000000000000000000000000001"}, {"data", wallet::ToHex(input)}}, "latest"}))
            .get<std::string>();
    // The address fills the last 20 bytes of the returned word, which are its last 40 hex digits.
    // Tests compare it with `sender` as text, so the letter case has to agree too.
    return "0x" + word.substr(word.size() - 40);
  }

  wallettest::EvmNode node;
  std::string sender, receiver;
};

TEST_F(WalletNode, authorisation_gives_the_node_accounts_and_a_native_transfer_changes_both_balances) {
  EXPECT_EQ(Result(walletClient.RequestAuthorization("profile")), json(node.Accounts()));
  EXPECT_TRUE(walletClient.IsConnected());

  const Amount senderBefore = Balance(sender), receiverBefore = Balance(receiver);
  // One coin is 10^18 of its smallest unit, the same number as the decimal string sent below.
  const Amount oneCoin{1000000000000000000};
  const json hash = Result(walletClient.SendNativeToken(receiver, "1000000000000000000", sender));
  ASSERT_TRUE(hash.is_string());
  // "0x" and 64 hex digits for a hash of 32 bytes.
  EXPECT_EQ(hash.get<std::string>().size(), 66u);
  EXPECT_EQ(Balance(receiver), receiverBefore + oneCoin);
  const Amount spent = senderBefore - Balance(sender);
  EXPECT_GT(spent, oneCoin) << "the coin and the fee";
  // The fee is what was spent beyond the coin. It must be above zero and below 10^16, a hundredth
  // of a coin; the exact gas price is left open.
  EXPECT_LT(spent, oneCoin + Amount{10000000000000000});
  // 0x7e5 is 2021, the chain id of NetworkSettings::Test, so the transaction was made for the
  // network the client was set up with.
  EXPECT_EQ(Call("eth_getTransactionByHash", json::array({hash})).at("chainId"), "0x7e5");
}

TEST_F(WalletNode, write_contract_transfer_moves_tokens_as_eth_call_reads_them_back) {
  // The whole supply of 1000000 starts with the deploying account, as the first Read confirms.
  const std::string token = Deploy("TinyToken", {"uint256"}, json::array({1000000}));
  const std::string balanceOf = "balanceOf(address)";
  EXPECT_EQ(Number(Read(token, balanceOf, json::array({sender}).dump())), Amount{1000000});

  // The signature may be written out with the keyword, parameter names and return type, while
  // `balanceOf` above uses the bare form. The amount is given as a string, and "0" is the native
  // value sent along.
  const json hash = Result(walletClient.WriteContract(
      token, "function transfer(address to, uint256 amount) returns (bool)", json::array({receiver, "250"}).dump(), "0", sender));
  ASSERT_TRUE(hash.is_string());
  // A mined transaction can still have failed, so having a hash is not enough; status 0x1 means
  // that the call went through.
  EXPECT_EQ(Call("eth_getTransactionReceipt", json::array({hash})).at("status"), "0x1");
  EXPECT_EQ(Number(Read(token, balanceOf, json::array({sender}).dump())), Amount{999750});
  EXPECT_EQ(Number(Read(token, balanceOf, json::array({receiver}).dump())), Amount{250});
}

TEST_F(WalletNode, personal_and_typed_data_signatures_are_65_bytes_and_recover_to_the_signer) {
  const std::string message = "Sign in to the game";
  const json personal = Result(walletClient.PersonalSign(message, sender));
  const wallet::Bytes personalSignature = ValueOf(wallet::ParseHex(personal.get<std::string>()));
  EXPECT_EQ(personalSignature.size(), 65u);
  // The signed text is prefixed with its length in bytes as decimal digits, here "19". The literal
  // is split after \x19 because the E of "Ethereum" is a hex digit and would otherwise be read as
  // part of the escape.
  const wallet::Hash personalDigest =
      wallet::Keccak256("\x19" "Ethereum Signed Message:\n" + std::to_string(message.size()) + message);
  EXPECT_EQ(Recover(personalDigest, personalSignature), sender);

  // The typed-data example published with EIP-712, and its published digest.
  const char* mail = R"({
    "types": {
      "EIP712Domain": [{"name": "name", "type": "string"}, {"name": "version", "type": "string"},
                       {"name": "chainId", "type": "uint256"}, {"name": "verifyingContract", "type": "address"}],
      "Person": [{"name": "name", "type": "string"}, {"name": "wallet", "type": "address"}],
      "Mail": [{"name": "from", "type": "Person"}, {"name": "to", "type": "Person"}, {"name": "contents", "type": "string"}]},
    "primaryType": "Mail",
    "domain": {"name": "Ether Mail", "version": "1", "chainId": 1,
               "verifyingContract": "0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"},
    "message": {"from": {"name": "Cow", "wallet": "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"},
                "to": {"name": "Bob", "wallet": "0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"},
                "contents": "Hello, Bob!"}})";
  // A struct's hash is the Keccak-256 of its type hash followed by its fields, one word each. All
  // types passed here are static, so EncodeParameters yields just those words in a row, without
  // offsets.
  auto hashOf = [](const std::vector<std::string>& types, const json& values) {
    std::vector<wallet::abi::Type> parsed;
    for (const auto& t : types) parsed.push_back(wallet::abi::ParseType(t));
    return wallet::ToHex(wallet::Keccak256(wallet::abi::EncodeParameters(parsed, values)));
  };
  // EIP-712 puts a string into a struct as its hash, and a type description is hashed in the same
  // way.
  auto text = [](const char* s) { return wallet::ToHex(wallet::Keccak256(s)); };
  const std::string domain = hashOf({"bytes32", "bytes32", "bytes32", "uint256", "address"},
                                    {text("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)"),
                                     text("Ether Mail"), text("1"), 1, "0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"});
  const std::string person = "Person(string name,address wallet)";
  auto personHash = [&](const char* name, const char* address) {
    return hashOf({"bytes32", "bytes32", "address"}, {text(person.c_str()), text(name), address});
  };
  // The description of Mail has that of Person appended, since it refers to it, and each nested
  // Person enters as its own struct hash.
  const std::string body = hashOf({"bytes32", "bytes32", "bytes32", "bytes32"},
                                  {text(("Mail(Person from,Person to,string contents)" + person).c_str()),
                                   personHash("Cow", "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"),
                                   personHash("Bob", "0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"), text("Hello, Bob!")});
  // The bytes 0x19 0x01, then the domain hash, then the message hash: 66 bytes in this order.
  wallet::Bytes prefixed = {0x19, 0x01};
  for (const auto& part : {domain, body}) {
    const wallet::Bytes bytes = ValueOf(wallet::ParseHex(part));
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
  }
  const wallet::Hash typedDigest = wallet::Keccak256(prefixed);
  // Pinning the digest first means that a failed recovery below points at the signature and not at
  // the hashing above.
  EXPECT_EQ(wallet::ToHex(typedDigest), "0xbe609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");

  // The domain names chain 1 although the client is set up for 2021; the data is signed as given.
  const json typed = Result(walletClient.SignTypedData(mail, sender));
  const wallet::Bytes typedSignature = ValueOf(wallet::ParseHex(typed.get<std::string>()));
  EXPECT_EQ(typedSignature.size(), 65u);
  EXPECT_EQ(Recover(typedDigest, typedSignature), sender);
}

TEST_F(WalletNode, nested_tuples_and_arrays_are_decoded_by_the_compiled_contract_as_encoded) {
  const std::string echo = Deploy("AbiEcho", {}, json::array());
  const std::string signature = "echo((uint64 id, string name, bytes3[2] tags)[] items, int8 delta, address who, bytes blob)";
  // The values sit on the edges of the encoding: the largest uint64, an empty string, a negative
  // int8 that must be sign-extended, and a blob of 82 digits or 41 bytes, which has to be padded
  // to 64.
  const json parameters = {json::array({json::array({7, "seven", {"0x616263", "0x646566"}}),
                                        json::array({"0xffffffffffffffff", "", {"0x000000", "0xffffff"}})}),
                           -3, receiver, "0x" + std::string(82, 'c')};
  const auto function = wallet::abi::ParseFunction(signature);
  // The contract's answer must equal the hash of the client's own encoding, so one word covers
  // every nested value.
  const std::string expected = wallet::ToHex(wallet::Keccak256(wallet::abi::EncodeParameters(function.inputs, parameters)));
  EXPECT_EQ(Read(echo, signature, parameters.dump()), expected);
}

TEST_F(WalletNode, the_nodes_json_rpc_errors_are_passed_on) {
  const std::string token = Deploy("TinyToken", {"uint256"}, json::array({10}));
  // The supply is 10, so a transfer of 11 must be refused.
  const json revert = Answer(walletClient.WriteContract(token, "transfer(address,uint256)", json::array({receiver, 11}).dump(), "0", sender));
  ASSERT_TRUE(revert.contains("error")) << revert;
  EXPECT_NE(revert["error"]["message"].get<std::string>().find("balance too low"), std::string::npos) << revert;

  // Written in lower case, the address carries no checksum that the client could object to, so the
  // refusal has to come from the node, which does not hold this account.
  const std::string locked = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
  const json unknown = Answer(walletClient.SendNativeToken(receiver, "1", locked));
  ASSERT_TRUE(unknown.contains("error")) << unknown;
  EXPECT_NE(unknown["error"]["message"].get<std::string>().find("sender account not recognized"), std::string::npos);
  // The refused transfer left no tokens with the receiver.
  EXPECT_EQ(Number(Read(token, "balanceOf(address)", json::array({receiver}).dump())), Amount{0});
}

}  // namespace
