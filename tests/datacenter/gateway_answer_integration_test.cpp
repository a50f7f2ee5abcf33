// A read too large for one piece is answered chunked while it is compressed: the agent's text is
// the one the whole-text path gives, and every row reads back equal to what the server holds.
#include <gtest/gtest.h>

#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/rtc_client.h"
#include "gateway_fixture.h"
#include "wire/datasnap_json.h"

namespace tarko::datacenter::testing {
namespace {

// About 2 MB of rows: past the size answered whole, within the test gateway's answer cap.
std::string LargeSelect(const std::string& db) {
  return "select seq as id, concat('row ', seq, ' ', repeat(char(0xca), seq mod 40)) as name, "
         "if(seq mod 7 = 0, null, seq * 3) as amount from " +
         db + ".seq_1_to_30000 order by seq";
}

TEST(GatewayAnswerIntegration, LargeReadStreamsTheSameTextAsTheWholePath) {
  TARKO_REQUIRE_DC_SERVER();
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const std::string db = "dw_" + env.a().code;
  const std::string kSelect = LargeSelect(db);

  // Read by the agents' own client, as an agent reads it.
  remote::HttpSettings http;
  http.host = "127.0.0.1";
  http.port = std::to_string(env.cds().port());
  http.credentials = {env.a().code, env.a().secret, env.settings().secureKey};
  remote::RtcClient agent(http);
  const wire::WireValue streamed = agent.Call(GetCDSDBCall(env.a().code, db, kSelect));
  ASSERT_EQ(streamed.kind, wire::ValueKind::String) << streamed.text;

  const HttpAnswer whole =
      env.datasnap().Method("GetClientDatasetCompressStringDB", {db, kSelect}, env.AuthOf(env.a()));
  ASSERT_EQ(whole.status, 200) << whole.body;
  ASSERT_EQ(streamed.text,
            packet::DecompressPacketString(wire::DecodeDataSnapResult(whole.body).text));

  const packet::DataPacket rows = packet::DatasetTextToPacket(streamed.text).packet;
  const auto table = env.admin().QueryText(kSelect);
  ASSERT_EQ(rows.rowCount(), table.size());
  for (size_t r = 0; r < table.size(); ++r) {
    for (size_t f = 0; f < rows.fieldCount(); ++f) {
      const packet::Value v = rows.value(r, f);
      const std::optional<std::string> got = std::holds_alternative<std::monostate>(v)
                                                 ? std::nullopt
                                                 : std::optional(packet::ValueToText(v));
      ASSERT_EQ(got, table[r][f]) << "row " << r << " field " << f;
    }
  }
}

}  // namespace
}  // namespace tarko::datacenter::testing
