// The window against an independent model (oracle.h) on long random sequences
// of ticks, keys, clicks and mouse movements, some of them arriving while
// activation fills the frame bank. After every event both must show the same
// frame and hold the same state.
//
// CI runs a fixed seed. To run longer by hand, call the binary directly
// (ctest gives it 60 s) with any of:
//   KW_DIFF_SEED=<n>       first sequence's seed (sequence i uses seed + i)
//   KW_DIFF_SEQUENCES=<n>  how many sequences (default 1000)
//   KW_DIFF_EVENTS=<n>     events in each sequence (default 500)
// e.g. from the build folder:
//   QT_QPA_PLATFORM=offscreen KW_DIFF_SEED=$RANDOM KW_DIFF_SEQUENCES=100000 tests/differential/tst_differential
// A failure prints the sequence's own seed, so KW_DIFF_SEED=<it>
// KW_DIFF_SEQUENCES=1 replays just that sequence.

#include "oracle.h"
#include "script.h"

#include <QTest>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// How many pictures activation has stored so far: each stored slot holds one
// more reference to its control's picture, besides the control's own and the
// one the picture box holds to the frame it shows.
int storedPictures(const Kordo_Wuxel& w)
{
    int stored = 0;
    for (std::int16_t k = 1; k <= 12; ++k) {
        const platform::Picture& picture = w.Image1(k).Picture();
        const long shown = picture == w.Picture1.picture() ? 1 : 0;
        stored += picture.useCount() - 1 - shown > 0 ? 1 : 0;
    }
    return stored;
}

enum class Type { Tick, Key, Click, Move, Activate };

struct Event {
    Type type = Type::Tick;
    int pause = 0; // 1 to 12: runs in that pause of activation; 0: outside it
    std::int16_t code = 0;
    float x = 0, y = 0;
};

QString number(float v) { return QString::number(v, 'g', 9); }

// The tokens of tests/window/script.h, so a failing prefix can be pasted into a
// table test; a tick is written as the frame the model shows after it.
QString token(const Event& e, int modelFrame)
{
    switch (e.type) {
    case Type::Tick:
        return QString::number(modelFrame);
    case Type::Key:
        if (oracle::commandOfKey(e.code))
            return QStringLiteral("k") + QChar(e.code);
        return QStringLiteral("k#%1").arg(e.code);
    case Type::Click:
        return QStringLiteral("c");
    case Type::Move:
        return QStringLiteral("m%1,%2").arg(number(e.x), number(e.y));
    case Type::Activate:
        return QStringLiteral("| activation ends |");
    }
    return {};
}

// Builds random sequences. Each kind of input is biased towards the values
// where the rules have edges: the six command characters and codes that only
// share their low byte with them, interval range ends and the floats beside
// them, equal X + Y sums, positions far outside or negative.
class Generator {
public:
    explicit Generator(std::uint64_t seed)
        : rng_(seed)
    {
    }

    std::vector<Event> sequence(int length)
    {
        std::vector<Event> events;
        const int before = chance(0.5) ? between(1, 5) : 0;
        for (int i = 0; i < before && int(events.size()) < length; ++i)
            events.push_back(input(0));
        events.push_back(Event { Type::Activate });
        int inputs = int(events.size()) - 1;
        for (int pause = 1; pause <= 12; ++pause) {
            const int count = chance(0.3) ? between(1, 4) : 0;
            for (int i = 0; i < count && inputs < length; ++i, ++inputs)
                events.push_back(input(pause));
        }
        for (; inputs < length; ++inputs)
            events.push_back(input(0));
        return events;
    }

private:
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float uniform(double lo, double hi)
    {
        return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng_));
    }
    template <typename T, std::size_t N> T pick(const T (&items)[N])
    {
        return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng_)];
    }

    Event input(int pause)
    {
        Event e;
        e.pause = pause;
        const int roll = between(0, 99);
        if (roll < 40) {
            e.type = Type::Tick;
        } else if (roll < 65) {
            e.type = Type::Key;
            e.code = keyCode();
        } else if (roll < 71) {
            e.type = Type::Click;
        } else {
            e.type = Type::Move;
            position(e.x, e.y);
            lastX_ = e.x;
            lastY_ = e.y;
        }
        return e;
    }

    std::int16_t keyCode()
    {
        static constexpr char commands[] = { '-', '+', ',', '/', '*', '.' };
        std::int16_t code = 0;
        do {
            const int roll = between(0, 99);
            if (roll < 50)
                code = pick(commands);
            else if (roll < 60)
                code = static_cast<std::int16_t>(between(40, 49));
            else if (roll < 70)
                code = static_cast<std::int16_t>(between(1, 255) * 256 + pick(commands));
            else
                code = static_cast<std::int16_t>(between(-32768, 32767));
        } while (code == 27); // Escape ends the process
        return code;
    }

    void position(float& x, float& y)
    {
        static constexpr float pictureWidth = 11.955f, pictureHeight = 12.857475f;
        const int roll = between(0, 99);
        if (roll < 35) {
            x = chance(0.1) ? pick({ 0.0f, pictureWidth }) : uniform(0, pictureWidth);
            y = chance(0.1) ? pick({ 0.0f, pictureHeight }) : uniform(0, pictureHeight);
        } else if (roll < 60) {
            rangeEnd(x, y);
            if (roll >= 50) // a float beside the end, on either side
                x = std::nextafter(x, chance(0.5) ? 1e30f : -1e30f);
        } else if (roll < 72) {
            const auto far = [this] {
                return (chance(0.5) ? 1.0f : -1.0f) * std::pow(10.0f, uniform(0, 4));
            };
            x = far();
            y = far();
        } else if (roll < 82) {
            // One coordinate negative: products near the zero and negative intervals.
            x = uniform(-40, 0);
            y = uniform(0, 60);
            if (chance(0.5))
                std::swap(x, y);
        } else {
            // Scrub ties and near ties against the previous movement.
            const float sum = lastX_ + lastY_;
            const int how = between(0, 2);
            if (how == 0) {
                x = lastX_;
                y = lastY_;
            } else if (how == 1) {
                x = lastY_;
                y = lastX_;
            } else {
                x = uniform(0, pictureWidth);
                y = sum - x;
                if (chance(0.5))
                    y = std::nextafter(y, chance(0.5) ? 1e30f : -1e30f);
            }
        }
    }

    // X and Y whose product is exactly an end of an interval range,
    // 500k - 750 or 500k - 250, such as 12.5 x 20, 25 x 30 and -12.5 x 20.
    void rangeEnd(float& x, float& y)
    {
        static constexpr float factors[] = { 20, 30, 25, 40, 50, 10, 8, 16, 0.5f, 100, 12.5f, 1 };
        const double product = 500.0 * between(-6, 12) - (chance(0.5) ? 750 : 250);
        y = pick(factors) * (chance(0.5) ? 1.0f : -1.0f);
        x = static_cast<float>(product / y);
        if (static_cast<double>(x) * y != product) {
            x = static_cast<float>(product);
            y = 1;
        }
        if (chance(0.5))
            std::swap(x, y);
    }

    std::mt19937_64 rng_;
    float lastX_ = 0, lastY_ = 0;
};

// One window and one model, fed the same events.
class Run {
public:
    explicit Run(const std::vector<Event>& events)
        : events_(events)
    {
        // The window's own timer must add no ticks of its own while activation
        // runs the event loop: every tick here is one of the sequence's.
        w_.Timer1.onTick({});
    }

    // Runs the events until the first disagreement. Returns false then.
    bool play()
    {
        for (std::size_t i = 0; i < events_.size() && fault_.isEmpty(); ++i) {
            if (events_[i].type != Type::Activate) {
                apply(i);
                continue;
            }
            std::size_t end = i + 1;
            while (end < events_.size() && events_[end].pause > 0)
                ++end;
            activate(i, end);
            i = end - 1;
        }
        return fault_.isEmpty();
    }

    long inputs() const { return inputs_; }
    const QString& fault() const { return fault_; }
    const std::vector<std::size_t>& played() const { return played_; }

    // The events played, in the order the window got them, marked by phase.
    QString transcript() const
    {
        QStringList out;
        QString phase;
        bool activated = false;
        for (std::size_t k = 0; k < played_.size(); ++k) {
            const Event& e = events_[played_[k]];
            activated = activated || e.type == Type::Activate;
            const QString now = e.pause > 0 ? QStringLiteral("| pause %1 of activation:").arg(e.pause)
                : activated                 ? QString()
                                            : QStringLiteral("before activation:");
            if (!now.isEmpty() && now != phase)
                out << now;
            phase = now;
            out << token(e, frames_[k]);
        }
        return out.join(' ');
    }

private:
    void apply(std::size_t index)
    {
        const Event& e = events_[index];
        switch (e.type) {
        case Type::Tick:
            w_.Timer1_Timer();
            model_.tick();
            break;
        case Type::Key:
            w_.Picture1_KeyPress(e.code);
            model_.key(e.code);
            break;
        case Type::Click:
            w_.Picture1_Click();
            model_.click();
            break;
        case Type::Move:
            w_.Picture1_MouseMove(0, 0, e.x, e.y);
            model_.move(e.x, e.y);
            break;
        case Type::Activate:
            break;
        }
        ++inputs_;
        record(index);
    }

    // Activation runs the events of each pause when it lets pending events
    // run; which pause it is in shows in how many pictures it has stored.
    void activate(std::size_t at, std::size_t end)
    {
        next_ = at + 1;
        end_ = end;
        seenStored_ = 0;
        post();
        w_.Form_Activate();
        if (!fault_.isEmpty())
            return; // the disagreement came in a pause
        model_.activationEnds();
        record(at);
        if (fault_.isEmpty() && next_ != end_)
            fault_ = QStringLiteral("activation ended before all of its pauses came: the test's "
                                    "injection is broken");
    }

    void post()
    {
        QMetaObject::invokeMethod(&context_, [this] { duringActivation(); }, Qt::QueuedConnection);
    }

    void duringActivation()
    {
        const int stored = storedPictures(w_);
        if (stored == seenStored_) {
            post();
            return;
        }
        for (; seenStored_ < stored; ++seenStored_)
            model_.pictureStored();
        for (; next_ < end_ && events_[next_].pause <= stored && fault_.isEmpty(); ++next_)
            apply(next_);
        if (stored < 12 && fault_.isEmpty())
            post();
    }

    void record(std::size_t index)
    {
        played_.push_back(index);
        frames_.push_back(model_.frameShown());
        fault_ = differences();
    }

    QString differences() const
    {
        QStringList out;
        const auto check = [&out](const char* name, auto window, auto model) {
            if (window != model)
                out << QStringLiteral("%1: window %2, model %3").arg(name).arg(window).arg(model);
        };
        check("frame shown", script_.shown(), model_.frameShown());
        check("l", int(w_.l), model_.position());
        const oracle::Fields motion = model_.motion(), saved = model_.saved();
        check("n", int(w_.n), motion.n);
        check("m", int(w_.m), motion.m);
        check("mm", int(w_.mm), motion.mm);
        check("nm", int(w_.nm), model_.scrubbing() ? 1 : 0);
        check("n1", int(w_.n1), saved.n);
        check("m1", int(w_.m1), saved.m);
        check("mm1", int(w_.mm1), saved.mm);
        check("hl", int(w_.hl), 0);
        check("v1", int(w_.v1), model_.loopSet() ? 11 : 0);
        check("v2", int(w_.v2), model_.loopSet() ? 12 : 0);
        check("interval", w_.Timer1.interval(), model_.interval());
        if (std::bit_cast<std::uint32_t>(w_.XYold) != std::bit_cast<std::uint32_t>(model_.lastSum()))
            out << QStringLiteral("XYold: window %1, model %2")
                       .arg(number(w_.XYold), number(model_.lastSum()));
        return out.join(QStringLiteral("; "));
    }

    const std::vector<Event>& events_;
    Kordo_Wuxel w_;
    Script script_ { w_ }; // tells which frame the window shows
    oracle::Model model_;
    QObject context_; // dropping it drops a call still queued
    std::size_t next_ = 0, end_ = 0;
    int seenStored_ = 0;
    long inputs_ = 0;
    std::vector<std::size_t> played_;
    std::vector<int> frames_;
    QString fault_;
};

// Drops runs of events, then single ones, while the sequence still fails, for
// a shorter case to read than the whole failing prefix. Runs matter: a click
// can only go together with another.
std::vector<Event> shrink(std::vector<Event> events)
{
    for (std::size_t chunk : { 16, 4, 2, 1 }) {
        for (bool dropped = true; dropped;) {
            dropped = false;
            for (std::size_t i = 0; i + chunk <= events.size(); ++i) {
                const auto first = events.begin() + std::ptrdiff_t(i);
                const auto last = first + std::ptrdiff_t(chunk);
                if (std::any_of(first, last, [](const Event& e) { return e.type == Type::Activate; }))
                    continue;
                std::vector<Event> fewer(events.begin(), first);
                fewer.insert(fewer.end(), last, events.end());
                if (!Run(fewer).play()) {
                    events = std::move(fewer);
                    dropped = true;
                }
            }
        }
    }
    return events;
}

std::uint64_t setting(const char* name, std::uint64_t fallback)
{
    bool ok = false;
    const std::uint64_t value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? value : fallback;
}

} // namespace

class TestDifferential : public QObject {
    Q_OBJECT
private slots:
    void windowAgreesWithModel();
};

void TestDifferential::windowAgreesWithModel()
{
    const std::uint64_t seed = setting("KW_DIFF_SEED", 20240601);
    const std::uint64_t sequences = setting("KW_DIFF_SEQUENCES", 1000);
    const int length = int(setting("KW_DIFF_EVENTS", 500));

    long compared = 0;
    for (std::uint64_t i = 0; i < sequences; ++i) {
        const std::vector<Event> events = Generator(seed + i).sequence(length);
        Run run(events);
        const bool agreed = run.play();
        compared += run.inputs();
        if (agreed)
            continue;

        // The activation itself counts as played once one of its pauses has.
        const std::size_t last = *std::max_element(run.played().begin(), run.played().end());
        const std::vector<Event> smaller
            = shrink(std::vector<Event>(events.begin(), events.begin() + std::ptrdiff_t(last) + 1));
        Run small(smaller);
        small.play();
        QFAIL(qPrintable(QStringLiteral("window and model disagree in sequence %1 after %2 events: %3\n"
                                        "  shortest failing prefix: %4\n"
                                        "  a smaller failing sequence: %5\n"
                                        "    which ends in: %6\n"
                                        "  replay it with KW_DIFF_SEED=%7 KW_DIFF_SEQUENCES=1")
                             .arg(i)
                             .arg(run.inputs())
                             .arg(run.fault(), run.transcript(), small.transcript(), small.fault())
                             .arg(seed + i)));
    }
    qInfo("%ld events compared in %llu sequences from seed %llu", compared,
        static_cast<unsigned long long>(sequences), static_cast<unsigned long long>(seed));
}

QTEST_MAIN(TestDifferential)
#include "tst_differential.moc"
