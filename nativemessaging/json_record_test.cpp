#include "nativemessaging/json_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace velnor::json {
namespace {

struct Inner {
  int32_t X = 0;
  std::string Name;
  static constexpr auto kJsonFields = std::make_tuple(Field("x", &Inner::X), Field("name", &Inner::Name));
};

enum class Mode : int { kOff = 0, kOn = 1 };

struct Everything {
  bool Flag = false;
  int64_t Count = 0;
  uint8_t Small = 0;
  double Ratio = 0;
  float Single = 0;
  std::string Text;
  Bytes Data;
  std::vector<int> List;
  std::map<std::string, int> Table;
  std::optional<int> Maybe;
  Inner Nested;
  std::vector<Inner> Items;
  nlohmann::json Any;
  Mode Kind = Mode::kOff;
  static constexpr auto kJsonFields = std::make_tuple(
      Field("flag", &Everything::Flag), Field("count", &Everything::Count), Field("small", &Everything::Small),
      Field("ratio", &Everything::Ratio), Field("single", &Everything::Single), Field("text", &Everything::Text),
      Field("data", &Everything::Data), Field("list", &Everything::List), Field("table", &Everything::Table),
      Field("maybe", &Everything::Maybe), Field("nested", &Everything::Nested), Field("items", &Everything::Items),
      Field("any", &Everything::Any), Field("kind", &Everything::Kind));
};

struct TwoCases {
  std::string Lower;
  std::string Upper;
  static constexpr auto kJsonFields =
      std::make_tuple(Field("frameData", &TwoCases::Lower), Field("FrameData", &TwoCases::Upper));
};

struct KeepAlive {
  int64_t Ping = 1;
  static constexpr auto kJsonFields = std::make_tuple(Field("ping", &KeepAlive::Ping));
};

TEST(JsonDecode, FillsEveryMemberKind) {
  Everything e;
  Error err = Decode(
      R"({"flag":true,"count":-9007199254740993,"small":255,"ratio":0.5,"single":1.25,"text":"a\"\u00e9\n",)"
      R"("data":"AQID","list":[1,2,3],"table":{"b":2,"a":1},"maybe":7,"nested":{"x":3,"name":"n"},)"
      R"("items":[{"x":1},{"name":"two"}],"any":{"k":[1,"s",null]},"kind":1})",
      e);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(e.Flag);
  EXPECT_EQ(e.Count, -9007199254740993LL);
  EXPECT_EQ(e.Small, 255);
  EXPECT_EQ(e.Ratio, 0.5);
  EXPECT_EQ(e.Single, 1.25f);
  EXPECT_EQ(e.Text, "a\"\xc3\xa9\n");
  EXPECT_EQ(e.Data, (Bytes{1, 2, 3}));
  EXPECT_EQ(e.List, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(e.Table, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(e.Maybe, 7);
  EXPECT_EQ(e.Nested.X, 3);
  EXPECT_EQ(e.Nested.Name, "n");
  ASSERT_EQ(e.Items.size(), 2u);
  EXPECT_EQ(e.Items[1].Name, "two");
  EXPECT_EQ(e.Any, nlohmann::json::parse(R"({"k":[1,"s",null]})"));
  EXPECT_EQ(e.Kind, Mode::kOn);
}

TEST(JsonDecode, KeysMatchExactlyElseWithoutCase) {
  TwoCases both;
  ASSERT_FALSE(Decode(R"({"frameData":"lower","FrameData":"upper"})", both));
  EXPECT_EQ(both.Lower, "lower");
  EXPECT_EQ(both.Upper, "upper");

  TwoCases only_upper;
  ASSERT_FALSE(Decode(R"({"FrameData":"upper"})", only_upper));
  EXPECT_EQ(only_upper.Lower, "");
  EXPECT_EQ(only_upper.Upper, "upper");

  TwoCases folded;  // no exact match: the first field that matches without case
  ASSERT_FALSE(Decode(R"({"FRAMEDATA":"x"})", folded));
  EXPECT_EQ(folded.Lower, "x");
  EXPECT_EQ(folded.Upper, "");

  Inner inner;
  ASSERT_FALSE(Decode(R"({"NAME":"caps","X":4})", inner));
  EXPECT_EQ(inner.Name, "caps");
  EXPECT_EQ(inner.X, 4);
}

TEST(JsonDecode, UnknownKeysAreIgnoredAndNullLeavesFields) {
  Everything e;
  e.Count = 5;
  e.Text = "kept";
  e.Maybe = 3;
  e.List = {9};
  ASSERT_FALSE(Decode(
      R"({"ping":1,"unknown":{"deep":[1,{"x":[]}]},"count":null,"text":null,"maybe":null,"list":null,"any":null})",
      e));
  EXPECT_EQ(e.Count, 5);
  EXPECT_EQ(e.Text, "kept");
  EXPECT_EQ(e.Maybe, 3);
  EXPECT_EQ(e.List, std::vector<int>{9});

  KeepAlive k;
  k.Ping = 4;
  ASSERT_FALSE(Decode("null", k));
  EXPECT_EQ(k.Ping, 4);
}

TEST(JsonDecode, BytesTakeNumbersOrBase64) {
  Everything e;
  ASSERT_FALSE(Decode(R"({"data":[0,127,255]})", e));
  EXPECT_EQ(e.Data, (Bytes{0, 127, 255}));
  ASSERT_FALSE(Decode(R"({"data":"AH//"})", e));
  EXPECT_EQ(e.Data, (Bytes{0, 127, 255}));
  ASSERT_FALSE(Decode(R"({"data":"AH\/\/"})", e));  // an escaped solidus is still base64
  EXPECT_EQ(e.Data, (Bytes{0, 127, 255}));
  ASSERT_FALSE(Decode(R"({"data":[]})", e));
  EXPECT_TRUE(e.Data.empty());
}

TEST(JsonDecode, ByteArraysAreStrict) {
  struct Case {
    const char* array;
    bool ok;
    Bytes want;
  };
  const Case cases[] = {
      {"[ ]", true, {}},
      {"[ 0 ,\n\t1,255 ]", true, {0, 1, 255}},
      {"[10,200,99]", true, {10, 200, 99}},
      {"[01]", false, {}},
      {"[-1]", false, {}},
      {"[1.0]", false, {}},
      {"[1e2]", false, {}},
      {"[256]", false, {}},
      {"[1000]", false, {}},
      {"[1,]", false, {}},
      {"[,1]", false, {}},
      {"[1 2]", false, {}},
      {"[null]", false, {}},
      {"[\"1\"]", false, {}},
      {"[[1]]", false, {}},
      {"[true]", false, {}},
  };
  for (const auto& c : cases) {
    Everything e;
    Error err = Decode(std::string(R"({"data":)") + c.array + R"(,"count":4})", e);
    EXPECT_EQ(!err, c.ok) << c.array << " " << err.Text();
    if (c.ok) {
      EXPECT_EQ(e.Data, c.want) << c.array;
      EXPECT_EQ(e.Count, 4);  // the fields after the array still decode
    }
  }
}

TEST(JsonDecode, ByteArraysEndingAtTheEndOfTheBuffer) {
  // The array is the whole text: its last number sits right before the end,
  // where the reader looks at bytes of the parser's padding only.
  struct Case {
    std::string text;
    bool ok;
    Bytes want;
  };
  const Case cases[] = {
      {"[]", true, {}},           {"[7]", true, {7}},
      {"[255]", true, {255}},     {"[0,25]", true, {0, 25}},
      {"[1,2,255] \n", true, {1, 2, 255}}, {"[ 9 ]", true, {9}},
      {"[256]", false, {}},       {"[2555]", false, {}},
      {"[1,]", false, {}},        {"[00]", false, {}},
      {"[1,2", false, {}},        {"[12", false, {}},
      {"[", false, {}},           {"[1]]", false, {}},
  };
  for (const auto& c : cases) {
    // A buffer whose padding is garbage that looks like digits: it must not
    // count.
    std::string buffer = c.text + std::string(simdjson::SIMDJSON_PADDING, '7');
    Bytes out{42};
    Error err = DecodePadded(simdjson::padded_string_view(buffer.data(), c.text.size(), buffer.size()), out);
    EXPECT_EQ(!err, c.ok) << c.text << " " << err.Text();
    if (c.ok) {
      EXPECT_EQ(out, c.want) << c.text;
    }
  }
}

TEST(JsonDecode, LongByteArraysDecodeAndFailAnywhere) {
  // Errors and white space may sit anywhere, numbers of one to three digits
  // in any order.
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; round++) {
    Bytes want(1 + rng() % 600);
    for (auto& b : want) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 10 : rng());
    std::vector<std::string> items;
    for (auto b : want) items.push_back(std::to_string(b));
    size_t at = rng() % items.size();
    const char* spoilers[] = {"256", "01", "", "1.5", "-1", "999", "1000", "x"};
    const char* spoiler = round % 2 ? spoilers[rng() % 8] : nullptr;
    if (spoiler && !*spoiler && items.size() == 1) spoiler = "x";  // "[]" would be fine
    if (spoiler) items[at] = spoiler;
    std::string text = "[";
    for (size_t i = 0; i < items.size(); i++) {
      // White space before or after a comma, in long compact runs too.
      const char* separators[] = {" ,\n ", ", ", ",\n\t", " ,"};
      if (i) text += (round % 3 == 0 && i == at) ? separators[rng() % 4] : ",";
      text += items[i];
    }
    text += "]";
    Everything e;
    Error err = Decode(R"({"data":)" + text + "}", e);
    if (spoiler) {
      EXPECT_TRUE(err) << text;
    } else {
      ASSERT_FALSE(err) << err.Text() << " " << text;
      EXPECT_EQ(e.Data, want);
    }
  }
}

TEST(JsonDecode, ByteArraysAgreeWithAGeneralJsonReader) {
  // Compact runs with a few pieces of anything in them: the fast reader must
  // accept exactly what a general reader reads as numbers 0 to 255, and give
  // the same bytes.
  std::mt19937 rng(11);
  const char* pieces[] = {"0",  "1",  "9",  "25", "255", "256", "00", "01", "1000", "-1", "1.5",
                          "1e2", " ", "\n", ",",  ",,",  "]",   "[",  "x",  "\t",   "999", "12",
                          ", ", ",\n\t", " ,"};
  constexpr size_t kPieces = sizeof pieces / sizeof pieces[0];
  for (int round = 0; round < 20000; round++) {
    size_t len = rng() % 150;
    std::string text = "[";
    for (size_t i = 0; i < len; i++) {
      if (i) text += rng() % 40 == 0 ? pieces[rng() % kPieces] : ",";
      text += rng() % 60 == 0 ? pieces[rng() % kPieces] : std::to_string(rng() % 256);
    }
    if (rng() % 30 == 0) text += pieces[rng() % kPieces];
    text += "]";
    auto ref = nlohmann::json::parse(text, nullptr, false);
    bool ref_ok = !ref.is_discarded() && ref.is_array();
    Bytes want;
    for (const auto& e : ref_ok ? ref : nlohmann::json::array()) {
      if (!e.is_number_unsigned() || e.get<uint64_t>() > 255) {
        ref_ok = false;
        break;
      }
      want.push_back(static_cast<uint8_t>(e.get<uint64_t>()));
    }
    Bytes got;
    Error err = Decode(text, got);
    ASSERT_EQ(!err, ref_ok) << text << " " << err.Text();
    if (ref_ok) {
      ASSERT_EQ(got, want) << text;
    }
  }
}

TEST(JsonDecode, WrongKindsAndBadTextFail) {
  const char* bad[] = {
      R"({"flag":1})",
      R"({"count":"3"})",
      R"({"count":1.5})",
      R"({"count":1e400})",
      R"({"small":256})",
      R"({"small":-1})",
      R"({"single":1e300})",
      R"({"text":3})",
      R"({"data":[256]})",
      R"({"data":[1.5]})",
      R"({"data":"AQI"})",
      R"({"data":{}})",
      R"({"list":{}})",
      R"({"table":[]})",
      R"({"nested":[]})",
      R"({"items":[1]})",
      R"([1,2])",
      "xyz",
      "",
      R"({"count":1)",
      R"({"count":1}})",
      R"({"count":1} x)",
      "{\"text\":\"\xff\"}",
  };
  for (const char* body : bad) {
    Everything e;
    Error err = Decode(body, e);
    EXPECT_TRUE(err) << body;
    EXPECT_EQ(err.Text().rfind("json: ", 0), 0u) << err.Text();
  }
}

// The control flags of a frame message and its pixels, after a value under a
// key the record lacks.
struct Control {
  bool Shutdown = false;
  bool Reset = false;
  Bytes Pixels;
  static constexpr auto kJsonFields = std::make_tuple(
      Field("SHUTDOWN", &Control::Shutdown), Field("RESET", &Control::Reset), Field("frameDataArray", &Control::Pixels));
};

TEST(JsonDecode, MalformedValuesUnderUnknownKeysFailTheWholeBody) {
  const char* values[] = {
      "[}", "}", "]", "tru", "truex", "nul", "nullx", "fals", "-", "01", "1.", ".5", "1e", "+1", "0x1", "NaN",
      "\"\\q\"", "\"\\u12\"", "\"\\ud800\"", "\"a\x01\"", "\"\xff\"", "[1,,2]", "[1 2]", "[1,]", "[,1]", "[[[]]",
      "{\"a\"}", "{\"a\":}", "{1:2}", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":1 \"b\":2}", "{\"d\":[1,{\"e\":tru}]}",
      "", "'a'",
  };
  const char* afters[] = {R"(,"SHUTDOWN":true})", R"(,"RESET":true,"frameDataArray":[1,2,3]})", "}"};
  for (const char* value : values) {
    for (const char* after : afters) {
      std::string body = std::string(R"({"x":)") + value + after;
      Control c;
      Error err = Decode(body, c);
      EXPECT_TRUE(err && err.Text().rfind("json: ", 0) == 0) << body << " " << err.Text();
    }
  }
  // Faults between the members, not in a value.
  const char* bodies[] = {
      R"({"x":1 "SHUTDOWN":true})", R"({"x":1,,"SHUTDOWN":true})", R"({,"SHUTDOWN":true})",
      R"({"x":1,})",                R"({"x" 1,"SHUTDOWN":true})", R"({"x":1;"SHUTDOWN":true})",
      R"({"x":1,"SHUTDOWN":true)", R"({x:1,"SHUTDOWN":true})", R"({"RESET":nullx})",
      R"({"RESET":nul})",           R"({"frameDataArray":nullx})", R"({"RESET":truex})",
      R"({"RESET":tru})",           R"({"frameDataArray":[1,2,3]x})", R"({"frameDataArray":"AQID"x})",
      R"({"SHUTDOWN":true,})",
  };
  for (const char* body : bodies) {
    Control c;
    EXPECT_TRUE(Decode(body, c)) << body;
  }
  // Nesting: read through to a sane depth; beyond it refused, not walked.
  auto nested = [](int depth) {
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"RESET":true})";
  };
  Control c;
  EXPECT_FALSE(Decode(nested(1000), c));
  EXPECT_TRUE(c.Reset);
  EXPECT_TRUE(Decode(nested(200000), c));
}

// Numbers under unknown keys are judged by their value, as a general reader
// judges them, not by how many digits their exponent is written with.
TEST(JsonDecode, SkippedNumbersAreValidWhenAGeneralReaderTakesThem) {
  struct Case {
    const char* number;
    bool ok;
  };
  const Case cases[] = {
      {"2000e00000000000000000000000", true}, {"1e0000000000000000000001", true},
      {"123456789012345678901234567890", true}, {"-1e-400", true}, {"0.0000000000000000000000001e-30", true},
      {"1e400", false}, {"-1e400", false}, {"1e00000000000000000000400", false},
  };
  for (const auto& c : cases) {
    const std::string body = std::string(R"({"x":)") + c.number + R"(,"RESET":true})";
    Control rec;
    Error err = Decode(body, rec);
    EXPECT_EQ(!err, c.ok) << body << " " << err.Text();
    EXPECT_EQ(rec.Reset, c.ok) << body;
    bool general_ok = true;
    try {
      general_ok = !nlohmann::json::parse(body).is_discarded();
    } catch (const nlohmann::json::exception&) {
      general_ok = false;
    }
    EXPECT_EQ(general_ok, c.ok) << body;
  }
}

TEST(JsonDecode, ANullBodyIsValidWhateverWhiteSpaceFollows) {
  struct Case {
    const char* body;
    bool ok;
  };
  const Case cases[] = {
      {"null", true},    {"null\n", true}, {" \t\r\nnull \n", true}, {"nullx", false}, {"nullx ", false},
      {"nul", false},    {"null null", false}, {"null,", false},       {"n", false},     {"nulll", false},
  };
  for (const auto& c : cases) {
    Control rec;
    rec.Reset = true;
    Error err = Decode(c.body, rec);
    EXPECT_EQ(!err, c.ok) << '"' << c.body << "\" " << err.Text();
    EXPECT_TRUE(rec.Reset) << c.body;
  }
}

// Whole documents, well formed and broken in every way a mutation gives: the
// record decoder accepts exactly the objects (and null) a general reader
// accepts, when every field it knows takes any value.
struct Loose {
  nlohmann::json A, B;
  static constexpr auto kJsonFields = std::make_tuple(Field("a", &Loose::A), Field("b", &Loose::B));
};

TEST(JsonDecode, WholeDocumentsAgreeWithAGeneralJsonReader) {
  const std::string seeds[] = {
      R"({"a":1,"x":[1,2,{"y":null}],"b":"t"})",
      R"({"x":{"y":[true,false,null],"z":-1.5e3},"a":{"q":"\u00e9\n"}})",
      R"({ "x" : "a\"b\\c" , "A" : [ ] , "B" : { } })",
      R"({"x":[[[[]]]],"y":[{},{"z":0}],"b":0.25})",
      R"({"x":"\ud83d\ude00","y":123456789012345678901234567890})",
      R"({"count":3,"text":"a\"b","data":[1,2,3],"list":[1,2],"nested":{"x":1,"name":"n"},"items":[{"x":2}]})",
      R"({"data":"AQID","table":{"k":1},"maybe":null,"flag":true,"ratio":1.5,"any":{"k":[1,"s"]}})",
      R"(null)",
      R"({})",
  };
  const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "n", "t", "f", "u", "l", "e", "0", "1",
                                "-", ".", "+", " ", "\n", "x", "null", "true", "\"k\":", "\x01", "\xc3\xa9", "\xff"};
  std::mt19937 rng(7);
  int accepted = 0;
  for (int round = 0; round < 30000; round++) {
    std::string text = seeds[rng() % std::size(seeds)];
    for (int m = rng() % 3 + (round % 5 == 0 ? 0 : 1); m > 0; m--) {
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < text.size()) text.erase(at, 1 + rng() % 2);
          break;
        case 1: text.insert(at, pieces[rng() % std::size(pieces)]); break;
        default:
          if (at < text.size()) text[at] = pieces[rng() % std::size(pieces)][0];
          break;
      }
    }
    auto ref = nlohmann::json::parse(text, nullptr, false);
    const bool want = !ref.is_discarded() && (ref.is_object() || ref.is_null());
    Loose got;
    Error err = Decode(text, got);
    ASSERT_EQ(!err, want) << text << "\n" << err.Text();
    Everything typed;  // fields of every kind: never takes what the general reader refuses
    if (!want) {
      ASSERT_TRUE(Decode(text, typed)) << text;
    }
    if (want && ref.is_object() && ref.contains("a") && !ref.contains("A")) {
      ASSERT_EQ(got.A, ref["a"]) << text;
    }
    accepted += want;
  }
  EXPECT_GT(accepted, 1000);  // the mutations leave enough documents whole
}

TEST(JsonDecode, FieldErrorsNameTheField) {
  struct Case {
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {R"({"small":256})", R"(json: field "small": value 256 out of range)"},
      {R"({"data":[1,256]})", R"(json: field "data": value 256 out of range)"},
      {R"({"data":[1,-1]})", R"(json: field "data": not a byte (a number 0 to 255) at array offset 3)"},
      {R"({"data":"AQI"})", R"(json: field "data": illegal base64 data at input byte 0)"},
  };
  for (const auto& c : cases) {
    Everything e;
    EXPECT_EQ(Decode(c.body, e).Text(), c.want) << c.body;
  }
}

TEST(JsonEncode, DeclarationOrderCompactAndEscaped) {
  Everything e;
  e.Flag = true;
  e.Count = -1;
  e.Small = 3;
  e.Ratio = 50.0 / 3.0;
  e.Single = 0.1f;
  e.Text = "<a href=\"x\">&</a>\n\t\x01\xe2\x80\xa8\xc3\xa9\xff";
  e.Data = {0xfb, 0xff};
  e.List = {1, 2};
  e.Table = {{"b", 2}, {"a", 1}, {"B", 0}};
  e.Nested = {7, "n"};
  e.Any = nlohmann::json::parse(R"({"z":1.5,"a":[true,null,"<"]})");
  e.Kind = Mode::kOn;
  auto [json, err] = Encode(e);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(json,
            R"({"flag":true,"count":-1,"small":3,"ratio":16.666666666666668,"single":0.1,)"
            R"("text":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e\n\t\u0001\u2028)"
            "\xc3\xa9"
            R"(\ufffd","data":"+/8=","list":[1,2],"table":{"B":0,"a":1,"b":2},"maybe":null,)"
            R"("nested":{"x":7,"name":"n"},"items":[],"any":{"a":[true,null,"\u003c"],"z":1.5},"kind":1})");
}

TEST(JsonEncode, NumbersInTheShortestForm) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {3, "3"},         {-1, "-1"},       {0, "0"},          {0.1, "0.1"},   {1e20, "100000000000000000000"},
      {1e21, "1e+21"},  {1e-6, "0.000001"}, {1e-7, "1e-7"},  {1.5e-10, "1.5e-10"}, {-2.5e300, "-2.5e+300"},
      {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) {
    auto [json, err] = Encode(c.value);
    ASSERT_FALSE(err);
    EXPECT_EQ(json, c.want) << c.value;
    double back = 0;
    ASSERT_FALSE(Decode(json, back));
    EXPECT_EQ(back, c.value);
  }
  EXPECT_EQ(Encode(int64_t{-9223372036854775807LL - 1}).first, "-9223372036854775808");
  EXPECT_EQ(Encode(uint64_t{18446744073709551615ULL}).first, "18446744073709551615");
}

TEST(JsonEncode, NonFiniteNumbersAreErrors) {
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Everything e;
    e.Ratio = v;
    auto [json, err] = Encode(e);
    EXPECT_TRUE(err);
    EXPECT_EQ(json, "");
    EXPECT_NE(err.Text().find("unsupported value"), std::string::npos);
  }
  nlohmann::json any = {{"x", std::nan("")}};
  EXPECT_TRUE(Encode(any).second);
}

TEST(JsonRoundTrip, EncodedRecordsDecodeToThemselves) {
  Everything e;
  e.Count = 42;
  e.Text = "x<y>&z\"\\";
  e.Data = {1, 2, 3, 4, 5};
  e.Table = {{"k", 1}};
  e.Maybe = 0;
  e.Items = {{1, "a"}, {2, "b"}};
  e.Any = nlohmann::json::parse(R"([1,{"b":"c"}])");
  auto [json, err] = Encode(e);
  ASSERT_FALSE(err);
  Everything back;
  ASSERT_FALSE(Decode(json, back)) << json;
  auto [again, err2] = Encode(back);
  EXPECT_EQ(again, json);
}

TEST(JsonMaps, IntegerKeysAndWholeMaps) {
  std::map<int, std::string> m{{10, "ten"}, {2, "two"}};
  EXPECT_EQ(Encode(m).first, R"({"10":"ten","2":"two"})");  // keys sorted as text
  std::map<int, std::string> back;
  ASSERT_FALSE(Decode(R"({"10":"ten","2":"two"})", back));
  EXPECT_EQ(back, m);
  EXPECT_TRUE(Decode(R"({"x":"ten"})", back));

  std::unordered_map<std::string, std::string> u{{"b", "1"}, {"a", "2"}};
  EXPECT_EQ(Encode(u).first, R"({"a":"2","b":"1"})");
}

}  // namespace
}  // namespace velnor::json
