#include "app_fixture.h"

#include "app/preferences.h"
#include "app/ratio_choice.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/file_bytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace velloran::app {
namespace {

using testing::AppTest;
using testing::deliver_result;
using testing::mouse;
using testing::run_until;

constexpr int RATE = 44100;

// Two bars of drums at `bpm`, turned round so that the first bar starts at `downbeat_frame`.
AudioBuffer drum_loop(double bpm, std::size_t downbeat_frame = 0)
{
    const AudioBuffer loop = fixtures::drum_loop({RATE, bpm, 2, 2}).audio;
    AudioBuffer turned(loop.frames, loop.channels);
    for (std::size_t frame = 0; frame < loop.frames; ++frame)
        for (int c = 0; c < loop.channels; ++c) turned.at((frame + downbeat_frame) % loop.frames, c) = loop.at(frame, c);
    return turned;
}

class TempoTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        root->show();
    }
    // Loads and waits for the tempo detected in the background too.
    void load_measured(const std::string& name, const AudioBuffer& audio)
    {
        load_and_wait(write_wav(name, audio, RATE));
        ASSERT_TRUE(run_until([&] { return !app->detecting_tempo; }));
    }
    void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        emit field->returnPressed();
    }
    void type_ratio(const QString& text)
    {
        QLineEdit* field = app->ratio_box->lineEdit();
        field->setText(text);
        field->setModified(true);
        emit field->editingFinished();
    }
    QString tempo_line() const { return app->tempo_label->text(); }
};

TEST_F(TempoTest, TheNameWinsOverTheSoundAndTheUsersTempoOverBoth)
{
    const struct { const char* file; AudioBuffer audio; const char* shown; } cases[] = {
        {"Loop_120bpm.wav", drum_loop(100.0), "120 BPM (filename)"},
        {"loop.wav", drum_loop(100.0), "100 BPM (detected)"},
        {"pad.wav", fixtures::sine(3 * RATE, 1, RATE, 220.0), "No tempo"},
    };
    for (const auto& c : cases) {
        load_measured(c.file, c.audio);
        EXPECT_EQ(tempo_line(), c.shown) << c.file;
        const bool known = app->sample_tempo().has_value();
        EXPECT_EQ(known, c.shown != std::string("No tempo")) << c.file;
        EXPECT_EQ(app->snap_button->isEnabled(), known) << c.file;
        EXPECT_EQ(app->selection_info_text(), known ? QStringLiteral("Whole sample · ") + c.shown : QStringLiteral("Whole sample"))
            << c.file;

        type(app->tempo_field, "96");
        EXPECT_EQ(tempo_line(), "96 BPM (set)") << c.file;
        EXPECT_TRUE(app->snap_button->isEnabled()) << c.file;
        EXPECT_EQ(app->wave->model().bpm, "96") << c.file;
    }

    // Halving and doubling act on the tempo shown; a tempo out of reach is refused.
    app->halve_button->click();
    EXPECT_EQ(tempo_line(), "48 BPM (set)");
    app->double_button->click();
    app->double_button->click();
    EXPECT_EQ(tempo_line(), "192 BPM (set)");
    type(app->tempo_field, "fast");
    EXPECT_EQ(tempo_line(), "192 BPM (set)");
    EXPECT_EQ(app->status_text(), "Type a tempo from 10 to 999 BPM.");

    // The next sample starts from its own tempo again.
    load_measured("Loop_120bpm.wav", drum_loop(100.0));
    EXPECT_EQ(tempo_line(), "120 BPM (filename)");
}

TEST_F(TempoTest, TheBeatGridAndSnappingStartAtTheDetectedDownbeat)
{
    load_measured("loop.wav", drum_loop(120.0, 4410));
    ASSERT_TRUE(app->detected_tempo);
    EXPECT_EQ(tempo_line(), "120 BPM (detected)");
    const std::int64_t downbeat = app->detected_tempo->downbeat_frame;
    EXPECT_NEAR(double(downbeat), 4410.0, 220.0);
    EXPECT_EQ(app->wave->model().beat_origin_frame, downbeat);

    // Both edges land a whole number of beats (22,050 frames) from the downbeat.
    app->select_button->click();
    const auto x_of = [&](std::int64_t frame) {
        return 20.0 + double(frame) / double(app->source->frames) * (app->wave->width() - 40);
    };
    mouse(app->wave, QEvent::MouseButtonPress, x_of(30000), 60);
    mouse(app->wave, QEvent::MouseButtonRelease, x_of(70000), 60);
    ASSERT_TRUE(app->selection);
    EXPECT_EQ(*app->selection, FrameRange(downbeat + 22050, downbeat + 3 * 22050));

    // A tempo the user sets keeps the detected phase; a name's tempo starts at frame 0.
    app->halve_button->click();
    EXPECT_EQ(app->wave->model().beat_origin_frame, downbeat);
    load_measured("loop 120 bpm.wav", drum_loop(120.0, 4410));
    EXPECT_EQ(app->wave->model().beat_origin_frame, 0);
}

TEST_F(TempoTest, TheRatioListTakesATypedRatioFromOneToFour)
{
    load_measured("pad.wav", fixtures::sine(3 * RATE, 1, RATE, 220.0));
    app->restretch_button->click();  // off: a change discards the result (on, it renders again: restretch_test.cpp)
    const struct { const char* typed; double ratio; const char* shown; } cases[] = {
        {"1.42", 1.42, "1.42× length · 70% speed"},
        {"3,5x", 3.5, "3.5× length · 29% speed"},
        {"1", 1.0, "1× length · 100% speed"},
        {"2", 2.0, "2× length · half speed"},  // a preset is shown as the preset
        {"4.001", 4.0, "4× length · quarter speed"},
    };
    for (const auto& c : cases) {
        deliver_result(*app, fixtures::sine(RATE, 1, RATE, 110.0), 0.5, 2.0);
        type_ratio(c.typed);
        EXPECT_EQ(app->ratio(), c.ratio) << c.typed;
        EXPECT_EQ(app->ratio_box->currentText(), c.shown) << c.typed;
        EXPECT_FALSE(app->output) << c.typed;  // like a ratio chosen from the list
    }
    for (const char* refused : {"0.99", "4.2", "fast", ""}) {
        type_ratio("1.42");
        type_ratio(refused);
        EXPECT_EQ(app->ratio(), 1.42) << refused;
        EXPECT_EQ(app->ratio_box->currentText(), "1.42× length · 70% speed") << refused;
        EXPECT_EQ(app->status_text(), "Type a ratio from 1 to 4, like 1.42.") << refused;
    }
}

TEST_F(TempoTest, ATargetTempoSetsTheRatioOrIsRefusedWithTheRangeItAllows)
{
    load_measured("Loop_128bpm.wav", drum_loop(128.0));
    app->restretch_button->click();  // off: a change discards the result (on, it renders again: restretch_test.cpp)
    deliver_result(*app, fixtures::sine(RATE, 1, RATE, 110.0), 0.5, 2.0);
    type(app->target_field, "90");
    EXPECT_DOUBLE_EQ(app->ratio(), 128.0 / 90.0);
    EXPECT_EQ(app->ratio_box->currentText(), "1.42× · 128 → 90 BPM");
    EXPECT_FALSE(app->output);

    const struct { const char* target; const char* status; } refused[] = {
        {"20", "For this 128 BPM loop choose 32 to 128 BPM."},
        {"130", "For this 128 BPM loop choose 32 to 128 BPM."},
        {"5", "Type a tempo from 10 to 999 BPM."},
    };
    for (const auto& c : refused) {
        type(app->target_field, c.target);
        EXPECT_EQ(app->status_text(), c.status) << c.target;
        EXPECT_EQ(app->target_field->text(), "90") << c.target;
        EXPECT_DOUBLE_EQ(app->ratio(), 128.0 / 90.0) << c.target;
    }

    // A new sample tempo is fitted to the same target.
    type(app->tempo_field, "180");
    EXPECT_EQ(app->ratio_box->currentText(), "2× · 180 → 90 BPM");
    EXPECT_DOUBLE_EQ(app->ratio(), 2.0);
    // Choosing a ratio from the list gives up the target.
    app->ratio_box->setCurrentIndex(0);
    emit app->ratio_box->activated(0);
    EXPECT_EQ(app->ratio(), 1.5);
    EXPECT_EQ(app->target_field->text(), "");
    EXPECT_FALSE(preferences::load_places(app->preferences_path).target_bpm);
}

TEST_F(TempoTest, TheTargetIsRememberedOnceSet)
{
    // Until a target is typed the file has no member for it.
    app->mode_buttons[1]->click();
    EXPECT_EQ(fixtures::file_bytes(app->preferences_path).find("target_bpm"), std::string::npos);
    type(app->target_field, "92.5");
    EXPECT_EQ(preferences::load_places(app->preferences_path).target_bpm, 92.5);

    QWidget second_root;
    App second(&second_root, folder / "state");
    EXPECT_EQ(second.target_field->text(), "92.5");
    EXPECT_EQ(second.places.target_bpm, 92.5);
}

}  // namespace
}  // namespace velloran::app
