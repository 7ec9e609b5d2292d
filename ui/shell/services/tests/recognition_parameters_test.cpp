/*
 * Checks reading recognition parameters from config.ini into CIdenParms and writing them back. The
 * table kKeys names each key with its type and default, and Written turns a text into the form
 * expected in the file; the tests loop over both to cover defaults, round trips and foreign
 * sections. Other tests feed overlong or malformed values, missing folders, the thread setting and
 * a locale with a decimal comma. ConfigEnvironment supplies the folder and the path of the ini
 * file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "afx/profile.h"
#include "afx/testing/CommaDecimalLocale.h"
#include "element/IdenParms.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/services/RecognitionParameters.h"
#include "ui/shell/services/tests/ConfigEnvironment.h"

namespace {

// Every key of the two sections with its type and default text.
struct KeySpec {
    const char* section;
    const char* key;
    char type;  // f float, i int, b flag, t text
    // Input for Written, not the literal file content: "0.4" is expected in the file as
    // "0.400000".
    const char* defaultText;
};
const char* const O = "objective_threshold";
const char* const I = "iden_threshold";
// The order matters to the round-trip test, which derives each value from the position in this
// table. A new key also needs the count in the static_assert raised.
const KeySpec kKeys[] = {
    {O, "objective_entry_value", 'f', "0.4"},
    {O, "absent_flag", 'b', "1"},
    {O, "recover_flag", 'b', "1"},
    {O, "selective_flag", 'b', "1"},
    {O, "objective_single_gap_value", 'f', "0.2"},
    {O, "objective_mult_gap_value", 'f', "0.5"},
    {O, "image_compression_ratio", 'i', "2"},
    {O, "compression_count", 'i', "20"},
    {O, "image_save_as_format", 't', "jpg"},
    {O, "min_success_deskewing_region", 'i', "1"},
    {O, "min_success_landmark_region", 'i', "3"},
    {O, "min_success_snapshot_region", 'i', "1"},
    {O, "max_template_page_count", 'i', "6"},
    {O, "max_AB_type_count", 'i', "4"},
    {O, "binary_type", 'i', "0"},
    {O, "RGB_RED", 'i', "238"},
    {O, "RGB_GREEN", 'i', "250"},
    {O, "RGB_BLUE", 'i', "238"},
    {O, "auto_expand_width", 'i', "100"},
    {O, "auto_expand_height", 'i', "100"},
    {O, "sheet_max_alignment", 'i', "200"},
    {O, "line_deskewing_threshold", 'f', "10.0"},
    {I, "min_image_size", 'i', "100"},
    {I, "max_image_size", 'i', "0"},
    {I, "resize_factor", 'f', "1"},
    {I, "segment_length_threshold", 'f', "0.5"},
    {I, "min_patch_size", 'i', "10"},
    {I, "min_patch_threshold", 'f', "0.8"},
    {I, "patch_size_difference_threshold", 'i', "3"},
    {I, "segment_threshold", 'i', "100"},
    {I, "min_segment_length", 'i', "100"},
    {I, "min_segment_gap", 'i', "50"},
    {I, "skewing_high_threshold", 'f', "0.087266"},
    {I, "skewing_low_threshold", 'f', "0.017453"},
    {I, "max_texts_size", 'i', "100"},
    {I, "min_texts_pixels", 'i', "10"},
    {I, "min_texts_matching_score", 'f', "0.5"},
    {I, "min_bar_threshold", 'f', "0.6"},
    {I, "bar_scoring_range", 'i', "2"},
    {I, "min_bar_width", 'i', "10"},
    {I, "min_bar_height", 'i', "5"},
    {I, "min_bar_gap", 'f', "0.1"},
    {I, "min_bar_percentage", 'f', "0.05"},
    {I, "patch_scoring_range", 'i', "5"},
    {I, "objective_threshold", 'f', "0.5"},
    {I, "objective_max_threshold", 'f', "0.6"},
    {I, "objective_min_threshold", 'f', "0.3"},
    {I, "frame_corner_pixels", 'i', "8"},
    {I, "max_digit_stroke_width", 'i', "8"},
    {I, "min_digit_width", 'i', "15"},
    {I, "min_digit_height", 'i', "20"},
    {I, "max_digit_expansion", 'i', "12"},
    {I, "min_digit_landmark_gap", 'i', "10"},
    {I, "min_digit_gap", 'f', "0.25"},
    {I, "c8_segment_max_threshold", 'f', "0.8"},
    {I, "c8_segment_min_threshold", 'f', "0.2"},
    {I, "c8_digit_max_threshold", 'f', "1.5"},
    {I, "c8_threshold_one_high", 'f', "0.9"},
    {I, "c8_threshold_one_low", 'f', "0.3"},
    {I, "max_snapshot_offset", 'i', "150"},
    {I, "snapshot_matching_radius", 'i', "1"},
    {I, "min_snapshot_matching_ratio", 'f', "0.8"},
};

// The written value of a key in the form the writer uses.
CString Written(const KeySpec& k, const char* text) {
    // Floats are narrowed to float first, as the parameter fields hold them, then printed with six
    // decimals. A flag becomes 0 or 1, so "7" gives "1". std::atof follows the current locale, so
    // call this only while the decimal sign is a point; an unknown type gives an empty string.
    CString s;
    if (k.type == 'f')
        s.Format("%f", static_cast<double>(static_cast<float>(std::atof(text))));
    if (k.type == 'i')
        s.Format("%d", std::atoi(text));
    if (k.type == 'b')
        s.Format("%d", std::atoi(text) != 0 ? 1 : 0);
    if (k.type == 't')
        s = text;
    return s;
}

}  // namespace

TEST(RecognitionParameters, MissingFileGivesEveryDefaultAndWritesThemAll) {
    static_assert(sizeof kKeys / sizeof kKeys[0] == 62);
    ConfigEnvironment env;
    CIdenParms parms;
    // These fields start away from their defaults, so a reader that left them alone when the file
    // is missing would fail below.
    parms.recover_flag = false;  // differs from the file default
    parms.image_save_as_format = "bmp";
    CFtpServerSettings server;
    server.characterSet = "big5";
    // The optional third argument is filled in the same call, also from defaults here, while its
    // characterSet stays as the caller set it.
    ASSERT_TRUE(ReadRecognitionParameters(env.c(), parms, &server));
    EXPECT_EQ(server.serverAddress, "10.1.2.3");
    EXPECT_EQ(server.password, "579");
    EXPECT_EQ(server.characterSet, "big5");  // not this reader's key
    EXPECT_TRUE(parms.recover_flag);
    EXPECT_EQ(parms.image_save_as_format, "jpg");
    EXPECT_FLOAT_EQ(parms.objective_single_gap_value, 0.2f);
    EXPECT_FLOAT_EQ(parms.skewing_high_threshold, 0.087266f);
    EXPECT_FLOAT_EQ(parms.objective_min_threshold, 0.3f);
    // Reading must not create the file; only the write below does.
    EXPECT_FALSE(std::filesystem::exists(env / "config.ini"));

    ASSERT_TRUE(WriteRecognitionParameters(env.c(), parms));
    // The fallback "<missing>" differs from each expected text, so a key that was not written
    // cannot pass as a default.
    for (const KeySpec& k : kKeys)
        EXPECT_EQ(GetPrivateProfileString(k.section, k.key, "<missing>", 100, env.ini()),
                  Written(k, k.defaultText))
            << k.key;
    EXPECT_EQ(GetPrivateProfileString(I, "skewing_high_threshold", "", 100, env.ini()), "0.087266");
}

TEST(RecognitionParameters, EveryKeyReadsBackAndOtherContentSurvives) {
    ConfigEnvironment env;
    // A distinct value per key, so a key read into the wrong field shows.
    std::string text = "[data_base]\nserver_name=db\n[unknown]\nkeep=1\n";
    std::map<std::string, std::string> values;
    int n = 0;
    // Numbers follow the position: key 6 gets "6.25" and key 7 gets "107". A fraction of .25 is
    // exact in binary, so it comes through float and "%f" unchanged. Flags can only alternate:
    // even positions get "7", which must come back as "1", and odd ones "0".
    for (const KeySpec& k : kKeys) {
        ++n;
        std::string v;
        if (k.type == 'f')
            v = std::to_string(n) + ".25";
        if (k.type == 'i')
            v = std::to_string(100 + n);
        if (k.type == 'b')
            v = (n % 2) ? "0" : "7";
        if (k.type == 't')
            v = "png";
        // Section and key are joined because objective_threshold is a section name and also a key
        // of the other section.
        values[std::string(k.section) + "/" + k.key] = v;
        WritePrivateProfileString(k.section, k.key, v.c_str(), env.ini());
    }
    std::ofstream(env / "config.ini", std::ios::app) << "[unknown2]\nx=y\n";
    WritePrivateProfileString("data_base", "server_name", "db", env.ini());
    WritePrivateProfileString("unknown", "keep", "1", env.ini());

    CIdenParms parms;
    ASSERT_TRUE(ReadRecognitionParameters(env.c(), parms));
    EXPECT_EQ(parms.image_save_as_format, "png");
    // The file is replaced before writing, so the values checked below can come only from parms.
    // The new section stands for content the writer does not know and must keep.
    std::filesystem::remove(env / "config.ini");
    env.Put("config.ini", "[unknown]\nkeep=1\n");
    ASSERT_TRUE(WriteRecognitionParameters(env.c(), parms));
    for (const KeySpec& k : kKeys) {
        // What is expected is the normalised form, not the text put in: "1.25" comes back as
        // "1.250000".
        const std::string v = values[std::string(k.section) + "/" + k.key];
        EXPECT_EQ(GetPrivateProfileString(k.section, k.key, "", 100, env.ini()), Written(k, v.c_str()))
            << k.key;
    }
    EXPECT_EQ(GetPrivateProfileString("unknown", "keep", "", 10, env.ini()), "1");
}

TEST(RecognitionParameters, ValuesAreCutToTheirBuffersAndFoldersMustExist) {
    ConfigEnvironment env;
    env.Put(
        "config.ini",
        "[objective_threshold]\nobjective_entry_value=0.35abc\nRGB_RED=12345678901\nabsent_flag=no\n"
        "image_save_as_format=averylongformat\n[iden_threshold]\nskewing_low_threshold=0.0174532925199\n");
    CIdenParms parms;
    // The number in "0.35abc" ends at the first letter. The format name is cut to nine characters,
    // like RGB_RED. The same cut would leave 0.0174532 of the last value, too far off for
    // EXPECT_FLOAT_EQ, which allows four units in the last place.
    ASSERT_TRUE(ReadRecognitionParameters(env.c(), parms));
    EXPECT_FLOAT_EQ(parms.objective_entry_value, 0.35f);
    EXPECT_EQ(parms.RGB_RED, 123456789);  // 9 characters
    EXPECT_FALSE(parms.absent_flag);      // not a number: 0
    EXPECT_EQ(parms.image_save_as_format, "averylong");
    EXPECT_FLOAT_EQ(parms.skewing_low_threshold, 0.0174532925199f);  // read with 50 characters

    // A refused read must leave the caller's values alone; RGB_RED stands for them, as it no
    // longer has its default.
    const CIdenParms before = parms;
    EXPECT_FALSE(ReadRecognitionParameters("", parms));
    EXPECT_FALSE(ReadRecognitionParameters(env.c("missing"), parms));
    EXPECT_EQ(parms.RGB_RED, before.RGB_RED);
    // The writer does not create a missing folder either.
    EXPECT_FALSE(WriteRecognitionParameters(env.c("missing"), parms));
    EXPECT_FALSE(std::filesystem::exists(env / "missing"));
    // Separators of either kind are accepted.
    EXPECT_TRUE(ReadRecognitionParameters(env.c() + "\\", parms));
}

TEST(RecognitionParameters, TheRunThreadSettingIsReadWithTheRest) {
    ConfigEnvironment env;
    CIdenParms parms;
    // The count is not part of parms but is fetched through ConfiguredRunThreads after the read.
    // The case with 3 comes first, so a value kept from an earlier read would show in the next
    // one. A negative or missing setting gives 0, which is also what the last case leaves behind.
    for (const auto& [text, threads] : std::vector<std::pair<std::string, int>>{
             {"[run]\nworker_threads=3\n", 3}, {"[run]\nworker_threads=-2\n", 0}, {"[unknown]\nkeep=1\n", 0}}) {
        SCOPED_TRACE(text);
        env.Put("config.ini", text);
        ASSERT_TRUE(ReadRecognitionParameters(env.c(), parms));
        EXPECT_EQ(ConfiguredRunThreads(), threads);
    }
}

TEST(RecognitionParameters, DecimalsUseAPointUnderACommaDecimalLocale) {
    ConfigEnvironment env;
    ASSERT_TRUE(karvelo_test::UseCommaDecimalLocale()) << "no comma-decimal locale could be had";
    // A failing ASSERT returns from the test at once; the destructor still runs then, so later
    // tests do not inherit the comma locale.
    struct Restore {
        ~Restore() { karvelo_test::UseCLocale(); }
    } restore;
    // Proves that the locale is in force; without it the checks below would pass under the C
    // locale and show nothing.
    ASSERT_EQ(std::atof("0.4"), 0.0);  // the C library now stops at the "."

    // Defaults from a missing file, then written and read back.
    CIdenParms parms;
    ASSERT_TRUE(ReadRecognitionParameters(env.c(), parms));
    EXPECT_FLOAT_EQ(parms.objective_entry_value, 0.4f);
    EXPECT_FLOAT_EQ(parms.skewing_high_threshold, 0.087266f);
    EXPECT_FLOAT_EQ(parms.line_deskewing_threshold, 10.0f);
    ASSERT_TRUE(WriteRecognitionParameters(env.c(), parms));
    // The expected texts are spelled out because Written uses std::atof, which would turn "0.4"
    // into 0 under this locale.
    const struct {
        const char* section;
        const char* key;
        const char* text;
    } written[] = {
        {O, "objective_entry_value", "0.400000"},     {O, "objective_single_gap_value", "0.200000"},
        {O, "line_deskewing_threshold", "10.000000"}, {I, "skewing_high_threshold", "0.087266"},
        {I, "min_bar_percentage", "0.050000"},        {I, "c8_digit_max_threshold", "1.500000"},
    };
    for (const auto& w : written)
        EXPECT_EQ(GetPrivateProfileString(w.section, w.key, "", 100, env.ini()), w.text) << w.key;
    // Find gives -1 when there is no comma, so this covers the keys not listed above.
    for (const KeySpec& k : kKeys)
        EXPECT_EQ(GetPrivateProfileString(k.section, k.key, "", 100, env.ini()).Find(','), -1) << k.key;

    // Values written by hand with "." read as written; a "," ends the number
    // as it does in the C locale.
    env.Put("config.ini",
            "[objective_threshold]\nobjective_entry_value=0.35\nobjective_mult_gap_value= 0.25\n"
            "[iden_threshold]\nmin_digit_gap=0,75\nresize_factor=-1.5e1\n");
    // min_digit_gap must become 0 and not its default 0.25: "0,75" is a present value whose number
    // ends at the comma. A leading blank and an exponent are accepted, so "-1.5e1" is -15.
    ASSERT_TRUE(ReadRecognitionParameters(env.c(), parms));
    EXPECT_FLOAT_EQ(parms.objective_entry_value, 0.35f);
    EXPECT_FLOAT_EQ(parms.objective_mult_gap_value, 0.25f);
    EXPECT_FLOAT_EQ(parms.min_digit_gap, 0.0f);
    EXPECT_FLOAT_EQ(parms.resize_factor, -15.0f);
}
