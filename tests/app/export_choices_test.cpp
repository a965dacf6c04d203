// The export choices: in the save dialog, in the preferences, in what a save or a drag writes, and
// the note beside a result that peaks beyond full scale.
#include "app_fixture.h"

#include "app/export_choices.h"
#include "app/preferences.h"
#include "fixtures/file_bytes.h"
#include "fixtures/sndfile_io.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <cmath>
#include <filesystem>

namespace velloran::app::testing {
namespace {

namespace fs = std::filesystem;
using audio_engine::ExportFormat;
using audio_engine::ExportSettings;
using audio_engine::Normalise;

// Paths reach the save dialog's reply as QString through their narrow string form.
QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

// 5.1 dB beyond full scale.
const double LOUD_PEAK = std::pow(10.0, 5.1 / 20.0);

// Every other member keeps its ExportSettings default, which is what a leniently loaded file with
// only some known values should give back.
ExportSettings settings_of(ExportFormat format, Normalise normalise = Normalise::off)
{
    ExportSettings settings;
    settings.format = format;
    settings.normalise = normalise;
    return settings;
}

// Serves twice: as the settings stored and compared in the preferences round trip, and as the save
// choice that must yield a 48 kHz mono file peaking at -1 dBFS.
ExportSettings sixteen_bit_mono()
{
    ExportSettings settings;
    settings.format = ExportFormat::wav_16;
    settings.rate = 48000;
    settings.normalise = Normalise::minus_one_dbfs;
    settings.mono = true;
    return settings;
}

// Only text items beginning "Peak " count, so other text in the waveform scene never shows up as a
// peak note; the matches are returned as copies.
std::vector<WaveText> notes_of(const App& app)
{
    std::vector<WaveText> notes;
    for (const WaveItem& item : app.wave->scene())
        if (const auto* text = std::get_if<WaveText>(&item); text && text->text.startsWith("Peak "))
            notes.push_back(*text);
    return notes;
}

TEST(ExportPreferences, WrittenOnlyOnceChosenAndReadLeniently)
{
    const fixtures::ScratchFolder scratch;
    const fs::path path = scratch / "preferences.json";
    preferences::Places places;
    preferences::save_preferences(path, false, true, false, "sustain", places);
    EXPECT_EQ(fixtures::file_bytes(path),
              R"({"preserve_balance": false, "smooth_tails": true, "drum_loop": false, "mode": "sustain"})");
    // Nothing export-related was written, so loading yields no settings rather than defaults.
    EXPECT_FALSE(preferences::load_places(path).export_settings);

    places.export_settings = sixteen_bit_mono();
    preferences::save_preferences(path, false, true, false, "sustain", places);
    EXPECT_TRUE(fixtures::file_bytes(path).ends_with(R"("mode": "sustain", "export_format": "wav-16", )"
                                                     R"("export_rate": 48000, "export_normalise": "-1", "export_mono": true})"));
    EXPECT_EQ(preferences::load_places(path).export_settings, sixteen_bit_mono());

    // Each member is taken when it holds a known value; the rest keep their defaults.
    const struct {
        const char* json;
        std::optional<ExportSettings> expected;
    } cases[] = {
        {R"({"export_format": "flac-24", "export_rate": null})", settings_of(ExportFormat::flac_24)},
        {R"({"export_format": "mp3", "export_rate": 7999, "export_normalise": 0, "export_mono": "yes"})", std::nullopt},
        {R"({"export_rate": 44100.5, "export_normalise": "0"})",
         settings_of(ExportFormat::wav_f32, Normalise::zero_dbfs)},
    };
    for (const auto& c : cases) {
        // Truncating replaces the previous case's JSON, and the temporary stream closes at the end
        // of the statement, so the file is complete before it is loaded.
        std::ofstream(path, std::ios::trunc) << c.json;
        // Case one keeps flac-24 and ignores the null rate. Case two holds no known value at all,
        // so it expects no settings. Case three has no format, so the format is the one
        // settings_of is given, wav_f32; the fractional rate is skipped, leaving the default rate,
        // and the string "0" gives 0 dBFS.
        EXPECT_EQ(preferences::load_places(path).export_settings, c.expected) << c.json;
    }
}

TEST(ExportChoicesPanel, WarnsWhileTheChosenFormatWouldClip)
{
    SaveChoices choices;
    choices.settings.format = ExportFormat::wav_16;
    choices.peak = LOUD_PEAK;
    // The source rate is what the first rate item offers to keep, shown with a digit group
    // separator, as 22,050.
    choices.source_rate = 22050;
    ExportChoices panel(choices);
    EXPECT_EQ(panel.warning(), "Peak +5.1 dBFS: a 16-bit file clips it. Normalise to fit.");
    EXPECT_EQ(panel.rate_box->itemText(0), "Keep · 22,050 Hz");

    // Any normalising choice makes the peak fit, so the warning goes away.
    panel.normalise_box->setCurrentIndex(1);
    EXPECT_EQ(panel.warning(), "");
    panel.normalise_box->setCurrentIndex(0);
    panel.format_box->setCurrentIndex(0);  // float holds it
    EXPECT_EQ(panel.warning(), "");

    // Format item 4 is 16-bit FLAC and rate item 3 is 96 kHz, as the expected settings show;
    // normalising is back off, so the clipping warning returns.
    panel.format_box->setCurrentIndex(4);
    panel.rate_box->setCurrentIndex(3);
    panel.mono_box->setChecked(true);
    ExportSettings expected;
    expected.format = ExportFormat::flac_16;
    expected.rate = 96000;
    expected.mono = true;
    EXPECT_EQ(panel.settings(), expected);
    EXPECT_EQ(panel.warning(), "Peak +5.1 dBFS: a 16-bit file clips it. Normalise to fit.");
}

// Each save dialog is answered without a window: the proposed name and the choices offered are
// recorded, the settings are replaced with `choose` when it is set, and `save_reply` is returned
// as the chosen path. Replacing is always confirmed, and failures are collected rather than shown.
class ExportChoicesTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        load_and_wait(write_wav("kick.wav", fixtures::sine(44100, 2, 44100, 60.0), 44100));
        app->dialogs.save_wav = [this](const QString& proposed) {
            offered.push_back(proposed);
            // The copy is taken before `choose` overwrites the settings, so it holds what the
            // dialog was offered.
            offered_choices.push_back(*app->dialogs.save_choices);
            if (choose) app->dialogs.save_choices->settings = *choose;
            return save_reply;
        };
        app->dialogs.confirm_replace = [](const QString&) { return true; };
        app->dialogs.save_failed = [this](const QString& message) { failures.push_back(message); };
    }

    std::vector<QString> offered;
    std::vector<SaveChoices> offered_choices;
    std::optional<ExportSettings> choose;
    QString save_reply;
    std::vector<QString> failures;
};

TEST_F(ExportChoicesTest, ALoudResultIsNotedBesideTheStretchedRow)
{
    deliver_result(*app, fixtures::sine(2 * 44100, 2, 44100, 60.0, LOUD_PEAK), LOUD_PEAK, 2.0);
    const auto notes = notes_of(*app);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front().text, "Peak +5.1 dBFS: playing 5.1 dB quieter");
    EXPECT_EQ(notes.front().colour, QColor(WARNING));
    // A y of half the height plus 21 places the note in the lower, stretched row.
    EXPECT_EQ(notes.front().at.y(), app->wave->height() / 2.0 + 21);  // the lower row

    // A peak of exactly full scale needs no note, and the earlier note is removed.
    deliver_result(*app, fixtures::sine(2 * 44100, 2, 44100, 60.0, 1.0), 1.0, 2.0);
    EXPECT_TRUE(notes_of(*app).empty());
}

TEST_F(ExportChoicesTest, SaveWritesTheChoicesAndRemembersThemForSavesAndDrags)
{
    deliver_result(*app, fixtures::sine(2 * 44100, 2, 44100, 60.0, LOUD_PEAK), LOUD_PEAK, 2.0);
    // This snapshot is taken before any save, so a later difference shows that saving with chosen
    // settings rewrote the preferences.
    const std::string first_run = fixtures::file_bytes(folder / "state" / "preferences.json");

    // A loud result in a 16-bit file, as chosen: written, but the clipping is said.
    ExportSettings clipping;
    clipping.format = ExportFormat::wav_16;
    choose = clipping;
    save_reply = qpath(folder / "clipped.wav");
    app->save_button->click();
    // Nothing has been chosen yet, so the first dialog offers default settings together with the
    // result's peak.
    EXPECT_EQ(offered_choices.back().settings, ExportSettings{});
    EXPECT_EQ(offered_choices.back().peak, LOUD_PEAK);
    EXPECT_TRUE(app->status_text().startsWith("Saved: clipped.wav · ")) << app->status_text().toStdString();
    EXPECT_TRUE(app->status_text().endsWith(" samples clipped at +5.1 dBFS")) << app->status_text().toStdString();

    choose = sixteen_bit_mono();
    save_reply = qpath(folder / "fit.wav");
    app->save_button->click();
    const fixtures::SndfileRead written = fixtures::read_with_sndfile(folder / "fit.wav");
    EXPECT_EQ(written.rate, 48000);
    EXPECT_EQ(written.audio.channels, 1);
    // Two seconds of result resampled to 48 kHz gives 2 × 48000 frames.
    EXPECT_EQ(written.audio.frames, 2u * 48000);
    EXPECT_NEAR(20.0 * std::log10(peak_level(written.audio)), -1.0, 0.01);
    EXPECT_EQ(app->status_text(), "Saved: fit.wav");
    EXPECT_NE(fixtures::file_bytes(folder / "state" / "preferences.json"), first_run);

    // FLAC chosen: the next proposal and the dragged file are named for it and hold it.
    ExportSettings flac;
    flac.format = ExportFormat::flac_24;
    choose = flac;
    app->save_button->click();
    // With `choose` cleared, the second dialog keeps whatever it is offered, which shows that the
    // FLAC choice was remembered.
    choose.reset();
    app->save_button->click();
    EXPECT_TRUE(offered.back().endsWith("kick-Velloran-2x.flac")) << offered.back().toStdString();
    EXPECT_EQ(offered_choices.back().settings, flac);
    const fs::path dragged = app->result_file();
    EXPECT_EQ(dragged.filename(), "kick-Velloran-2x.flac");
    EXPECT_EQ(fixtures::read_with_sndfile(dragged).audio.frames, 2u * 44100);

    // A new run offers what was chosen last.
    QWidget second_root;
    // A second App over the same state folder reads the saved preferences. It uses its own drag
    // folder.
    App second(&second_root, folder / "state", folder / "drag2");
    EXPECT_EQ(second.export_settings(), flac);
    second.close();
    EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace velloran::app::testing
