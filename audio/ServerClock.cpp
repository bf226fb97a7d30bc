#include "audio/ServerClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace audio {

namespace {

// The real rate is the slope of the envelope over this span, from its lowest report in
// each bin, taken within each stretch between jumps; below kMinRateSpanNs of such
// stretches the last known rate holds.
constexpr std::int64_t kRateWindowNs = 16'000'000'000;
constexpr std::int64_t kRateBinNs = 500'000'000;
// Reports newer than this are left out of the rate, so a jump is found and cut off before
// it can bend the slope.
constexpr std::int64_t kRateLagNs = 1'000'000'000;
constexpr std::int64_t kMinRateSpanNs = 1'000'000'000;
// Where reports lie on a line: the hull's span, and how close to it most must lie.
constexpr std::int64_t kTightWindowNs = 600'000'000;
constexpr double kCloseFrames = 8;
// The sink's rate steps as clients come and go (a 10 ms client moves a null sink's by some 500
// ppm). When it slows, the long hull's edge still runs at the old rate for half its span, and
// says playback is further on than it is. The hull of the last moment alone shows it: where that
// puts playback this far behind the long one, it is the line.
constexpr std::int64_t kRecentWindowNs = 120'000'000;
constexpr std::size_t kRecentReports = 5;
constexpr double kKneeFrames = 1;
// Where they scatter: the envelope's span.
constexpr std::int64_t kWideWindowNs = 2'000'000'000;
// A report this far below the envelope means the stream's timeline jumped ahead.
constexpr double kDropFrames = 6;
// Playback fell behind the line (it stalled, or the server waited for data):
// - where reports lie on the line, shown by this many in a row above it;
constexpr std::size_t kTightRun = 3;
// - where they scatter over a period, by reports further above it than one step of the
//   reports has been lately (which no period change makes them), twice in a row;
constexpr std::size_t kWideRun = 2;
// - or, for a slip smaller than a period, by the lowest report of the last half second
//   lying above the envelope before it by this plus an eighth of the scatter (less would
//   be chance now and then, with a report every dozen milliseconds).
constexpr std::int64_t kSlipWindowNs = 500'000'000;
constexpr std::size_t kSlipReports = 16;
constexpr double kSlipFrames = 12;
// How far back the read-ahead is looked at.
constexpr std::int64_t kLeadWindowNs = 1'000'000'000;
constexpr std::size_t kMinReports = 3;
// A common measure of the steps below this is no period: the reports do not step by one.
constexpr std::int64_t kMinPeriodFrames = 16;
// Reports that wait for a longer period to show: more than its steps take to (the step across
// the change may be no whole one of it).
constexpr std::size_t kMaxHeld = 24;

}  // namespace

ServerClock::ServerClock(double nominal_rate) : nominal_rate_(nominal_rate) {
  scratch_.reserve(kCapacity);
  held_.reserve(kMaxHeld + 1);
}

void ServerClock::Reset() {
  reports_.Clear();
  based_ = false;
  run_ = 0;
  steps_.Clear();
  placed_ = false;
  scatter_known_ = false;
  bins_.clear();
  lead_ = 0;
  scatter_ = 0;
  whole_steps_.Clear();
  held_.clear();
  period_ = 0;
  first_period_ = 0;
  period_shift_ = 0;
  fit_.ready = false;
  ++fit_.jumps;
}

void ServerClock::Restart() {
  const std::int64_t newest = reports_.Size() > 0 ? reports_.Newest().time : 0;
  reports_.Clear();
  held_.clear();
  run_ = 0;
  steps_.Clear();
  Jumped(newest);
}

// What came before a jump says nothing of where playback stands, but its stretch still says how
// fast the stream runs: all of it but its last half second, in which the jump may have begun.
void ServerClock::Jumped(std::int64_t now) {
  while (!bins_.empty() && bins_.back().segment == segment_ && now - bins_.back().time < kSlipWindowNs)
    bins_.pop_back();
  ++segment_;
  ++fit_.jumps;
}

// The lowest report of each bin of the rate's fit.
void ServerClock::AddToBin(std::int64_t t, double u) {
  if (bins_.empty() || bins_.back().segment != segment_ || bins_.back().time / kRateBinNs != t / kRateBinNs) {
    bins_.push_back({segment_, t, u});
  } else if (u < bins_.back().u) {
    bins_.back() = {segment_, t, u};
  }
}

bool ServerClock::FollowPeriod(double step) {
  whole_steps_.Push(static_cast<std::int64_t>(step));
  if (whole_steps_.Size() < whole_steps_.kCapacity) return false;
  std::int64_t measure = 0;
  for (std::size_t i = 0; i < whole_steps_.Size(); ++i) measure = std::gcd(measure, whole_steps_.At(i));
  if (measure < kMinPeriodFrames) return false;
  const auto period = static_cast<double>(measure);
  if (first_period_ == 0) first_period_ = period_ = period;
  if (period == period_) return false;
  const bool longer = period > period_;
  // Longer than it was at the start, the server reads beyond what the latency allows for: the
  // line goes with the edge then, and the clicks later by as much, rather than late.
  const double shift = 2 * (std::min(period, first_period_) - first_period_);
  if (longer) {
    // A longer period shows only once all the recent steps are whole ones of it, so the reports
    // since it began came in with the shorter one's share: raised to the new one. Reaching a
    // report from before the change only raises it above the edge, which follows the lowest.
    // (A shorter one shows at its first step, and the few reports before it stand too high.)
    const double raise = shift - period_shift_;
    std::size_t n = 0;
    while (n < reports_.Size() && reports_.Newest(n).step > 0 && std::fmod(reports_.Newest(n).step, period) == 0) ++n;
    if (n < reports_.Size()) ++n;
    for (std::size_t i = 0; i < n; ++i) reports_.Newest(i).u += raise;
    if (n > 0) {
      // The lowest of each bin again, from the bin of the first one raised.
      const std::int64_t from = reports_.Newest(n - 1).time / kRateBinNs;
      while (!bins_.empty() && bins_.back().segment == segment_ && bins_.back().time / kRateBinNs >= from)
        bins_.pop_back();
      for (std::size_t i = 0; i < reports_.Size(); ++i)
        if (reports_.At(i).time / kRateBinNs >= from) AddToBin(reports_.At(i).time, reports_.At(i).u);
    }
  }
  period_ = period;
  period_shift_ = shift;
  return longer;
}

void ServerClock::Add(std::int64_t time_ns, double heard, double taken) { Take(time_ns, heard, taken, false); }

void ServerClock::Take(std::int64_t time_ns, double heard, double taken, bool held) {
  if (based_ && reports_.Size() > 0 && time_ns - base_time_ <= reports_.Newest().time) {
    Reset();  // the clock went back: nothing before says anything now
  }
  if (!based_) {
    based_ = true;
    base_time_ = time_ns;
    base_frame_ = heard;
  }
  const std::int64_t t = time_ns - base_time_;
  const double nominal_frames = static_cast<double>(t) * 1e-9 * nominal_rate_;
  // Whole frames from a server that says its sink holds nothing step by its period.
  double step = 0;
  if (!held && reports_.Size() > 0 && heard == taken && heard > last_heard_ && heard == std::floor(heard) &&
      last_heard_ == std::floor(last_heard_))
    step = heard - last_heard_;
  const bool longer = step > 0 && FollowPeriod(step);
  const double u = nominal_frames - (heard - base_frame_) + period_shift_;
  // A period that grows shows in the steps only after a while, and its first reports read further
  // ahead than any before: were they taken as they come, the line would run ahead until then. So
  // a report far ahead of the line waits, and the reports after it, while their steps are whole
  // ones of a period twice as long, until a longer period shows (they are then taken with its
  // share) or a step rules it out (taken as they came: the stream jumped ahead).
  if (!held) {
    last_heard_ = heard;
    if (!held_.empty()) {
      const bool ruled_out = step > 0 && std::fmod(step, 2 * held_period_) != 0;
      if (longer || ruled_out || held_.size() >= kMaxHeld) {
        std::vector<Held> waiting;
        waiting.swap(held_);
        for (const Held& h : waiting) Take(h.time_ns, h.heard, h.taken, true);
        waiting.clear();
        held_.swap(waiting);  // its room kept
      } else {
        held_.push_back({time_ns, heard, taken});
        return;
      }
    } else if (step > 0 && period_ > 0 && !tight_ && fit_.ready && std::fmod(step, period_) == 0 &&
               u - Envelope(t) < -std::max(kDropFrames, period_ / 8)) {
      held_period_ = period_;
      held_.push_back({time_ns, heard, taken});
      return;
    }
  }

  double lead = 0;
  // The first report since a restart sets the line anew: the old one says nothing to judge it by.
  const bool fresh = reports_.Size() == 0;
  if (fit_.ready && !fresh) {
    const double residual = u - Envelope(t);
    const bool tight = tight_;
    double largest_step = 0;
    for (std::size_t i = 0; i < steps_.Size(); ++i) largest_step = std::max(largest_step, steps_.At(i));
    if (tight && residual < -kDropFrames) {
      // Playback is further on than every report before said: they are out of date. (Where
      // reports scatter, a low one only moves the envelope down, as its edge is found.)
      reports_.Clear();
      run_ = 0;
      Jumped(t);
    } else if (scatter_known_ && (tight ? residual > kDropFrames
                                        : steps_.Size() >= 2 && residual > largest_step + kDropFrames)) {
      if (++run_ >= (tight ? kTightRun : kWideRun)) {
        // Playback fell behind (it stalled or the server inserted silence): only the newest
        // report says where it stands now, as the run may reach into the stall.
        reports_.Clear();
        run_ = 0;
        Jumped(t);
      }
    } else {
      run_ = 0;
    }
    lead = (taken - base_frame_) - (nominal_frames - Envelope(t));
  }
  if (reports_.Size() > 0 && heard > steps_from_) steps_.Push(heard - steps_from_);
  steps_from_ = heard;
  AddToBin(t, u);
  while (!bins_.empty() && t - bins_.front().time > kRateWindowNs) bins_.pop_front();
  reports_.Push({t, u, lead, taken - base_frame_, step});
  Refit();
  if (fresh && fit_.ready) {
    reports_.Newest().lead = (taken - base_frame_) - (nominal_frames - Envelope(t));
    lead_ = std::max(0.0, reports_.Newest().lead);
  }
}

// The slope of the envelope: least squares through the lowest report of each bin, since a
// slope through all of them moves whenever their scatter changes (a new graph period); pooled
// over the stretches between jumps, each with a level of its own.
void ServerClock::FitRate(std::int64_t newest) {
  struct Sums {
    double n = 0, t = 0, u = 0;
  };
  std::array<Sums, 8> by{};  // the latest stretches
  auto slot = [&](int segment) -> Sums* {
    const int back = segment_ - segment;
    return back >= 0 && back < static_cast<int>(by.size()) ? &by[static_cast<std::size_t>(back)] : nullptr;
  };
  // The newest bins are left out: a jump there is not yet found.
  auto usable = [&](const Bin& b) { return newest - b.time >= kRateLagNs && slot(b.segment); };
  for (const Bin& b : bins_) {
    if (!usable(b)) continue;
    Sums* s = slot(b.segment);
    s->n += 1;
    s->t += static_cast<double>(b.time - newest);
    s->u += b.u;
  }
  double stt = 0, stu = 0, suu = 0, points = 0, groups = 0;
  for (const Bin& b : bins_) {
    if (!usable(b)) continue;
    const Sums* s = slot(b.segment);
    if (s->n < 2) continue;
    const double dt = static_cast<double>(b.time - newest) - s->t / s->n;
    const double du = b.u - s->u / s->n;
    stt += dt * dt;
    stu += dt * du;
    suu += du * du;
    points += 1;
  }
  for (const Sums& s : by) groups += s.n >= 2 ? 1 : 0;
  // Enough spread of time within the stretches to say anything.
  const double min_spread = static_cast<double>(kMinRateSpanNs);
  if (points < 3 || stt < min_spread * min_spread / 12 * 3) return;
  double slope = stu / stt;
  // A slope from few bins is noisy: shrink it toward the nominal rate by how uncertain it is,
  // which leaves a well-measured drift alone.
  const double se2 = std::max(0.0, suu - slope * stu) / std::max(1.0, points - groups - 1) / stt;
  slope *= slope * slope / (slope * slope + se2 + 1e-300);
  // A slope far off the nominal rate is no drift but a broken report: keep the last good one.
  if (std::abs(slope * 1e9 / nominal_rate_) < 0.01) {
    drift_ = slope;
    drift_known_ = true;
  }
}

bool ServerClock::TightLine(const Report& newest, std::int64_t window, std::size_t fewest, double* slope,
                            double* at_newest) const {
  struct Point {
    double t, u;
  };
  std::array<Point, 256> hull{};
  std::size_t h = 0, n = 0;
  double sum_t = 0;
  std::size_t from = reports_.Size();
  while (from > 0 && newest.time - reports_.At(from - 1).time <= window &&
         reports_.Size() - from < hull.size())
    --from;
  for (std::size_t i = from; i < reports_.Size(); ++i) {
    const Point p{static_cast<double>(reports_.At(i).time - newest.time), reports_.At(i).u - newest.u};
    sum_t += p.t;
    ++n;
    // Monotone chain: the times ascend, so only the turn to the right needs undoing.
    while (h >= 2 && (hull[h - 1].t - hull[h - 2].t) * (p.u - hull[h - 2].u) -
                             (hull[h - 1].u - hull[h - 2].u) * (p.t - hull[h - 2].t) <= 0)
      --h;
    hull[h++] = p;
  }
  if (n < fewest || h < 2) return false;
  // The edge under the middle of the window: the line below all reports that rests on them most.
  const double middle = sum_t / static_cast<double>(n);
  std::size_t e = 0;
  while (e + 2 < h && hull[e + 1].t < middle) ++e;
  *slope = (hull[e + 1].u - hull[e].u) / (hull[e + 1].t - hull[e].t);
  *at_newest = newest.u + hull[e].u - *slope * hull[e].t;
  return true;
}

void ServerClock::Refit() {
  const Report& newest = reports_.Newest();
  FitRate(newest.time);

  // Reports on a line, or scattered: most of them close to the tight window's hull, or not. The
  // answer stands while the hull says nothing: too few reports since a jump, or a slope far off
  // the nominal rate, which is no rate but playback standing still.
  double hull_slope = 0, hull_u = 0;
  const bool hull = TightLine(newest, kTightWindowNs, 8, &hull_slope, &hull_u) &&
                    std::abs(hull_slope * 1e9 / nominal_rate_) < 0.01;
  if (hull) {
    std::size_t close = 0, all = 0;
    for (std::size_t i = reports_.Size(); i-- > 0 && newest.time - reports_.At(i).time <= kTightWindowNs;
         ++all) {
      const double line = hull_u + hull_slope * static_cast<double>(reports_.At(i).time - newest.time);
      if (reports_.At(i).u - line <= kCloseFrames) ++close;
    }
    tight_ = 2 * close >= all;
  }

  auto detrended = [&](const Report& r) { return r.u - drift_ * static_cast<double>(r.time - newest.time); };
  // The lowest report over a window back from the newest, on the long-run rate.
  auto envelope_over = [&](std::int64_t window, std::int64_t skip, std::size_t* count) {
    double low = std::numeric_limits<double>::infinity();
    std::size_t n = 0;
    for (std::size_t i = reports_.Size(); i-- > 0 && newest.time - reports_.At(i).time <= window;) {
      if (newest.time - reports_.At(i).time < skip) continue;
      low = std::min(low, detrended(reports_.At(i)));
      ++n;
    }
    if (count) *count = n;
    return low;
  };
  // A slip smaller than the scatter: the last half second all above what came before.
  if (!tight_ && scatter_known_) {
    std::size_t recent = 0, older = 0;
    const double low_recent = envelope_over(kSlipWindowNs, 0, &recent);
    const double low_older = envelope_over(kWideWindowNs, kSlipWindowNs, &older);
    if (recent >= kSlipReports && older > 0 &&
        low_recent - low_older > kSlipFrames + scatter_ / 8) {
      std::size_t keep = 0;
      while (keep < reports_.Size() && newest.time - reports_.Newest(keep).time < kSlipWindowNs) ++keep;
      reports_.KeepNewest(keep);
      Jumped(newest.time);
    }
  }

  if (tight_ && hull) {
    slope_ = hull_slope;
    offset_ = hull_u;
    // Only its place: its rate, from a few reports, is noisy, and a run of clicks counted from
    // an anchor carries the rate over seconds. The long hull has the new one within its span.
    double recent_slope = 0, recent_u = 0;
    if (TightLine(newest, kRecentWindowNs, kRecentReports, &recent_slope, &recent_u) &&
        std::abs(recent_slope * 1e9 / nominal_rate_) < 0.01 && recent_u - hull_u > kKneeFrames)
      offset_ = recent_u;
  } else if (tight_) {
    // The line as it ran, through the lowest of the few reports there are.
    double low = std::numeric_limits<double>::infinity();
    for (std::size_t i = reports_.Size(); i-- > 0 && newest.time - reports_.At(i).time <= kTightWindowNs;)
      low = std::min(low, reports_.At(i).u - slope_ * static_cast<double>(reports_.At(i).time - newest.time));
    offset_ = low;
  } else {
    slope_ = drift_;
    offset_ = envelope_over(kWideWindowNs, 0, nullptr);
  }
  offset_time_ = newest.time;

  // The scatter from the lower quarter of the reports above the line: uniform over a period
  // where the server steps, and a few late outliers where it is merely busy must not count.
  scratch_.clear();
  for (std::size_t i = reports_.Size(); i-- > 0 && newest.time - reports_.At(i).time <= kWideWindowNs;)
    scratch_.push_back(reports_.At(i).u - Envelope(reports_.At(i).time));
  // A quarter of a handful says nothing: the scatter stands until there are enough.
  if (scratch_.size() >= 16) {
    const auto quarter = scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 4);
    std::nth_element(scratch_.begin(), quarter, scratch_.end());
    scatter_ = std::max(0.0, 4 * *quarter);
    scatter_known_ = true;
  }

  // Where reports scatter, the line rises to the edge of their steps as it finds it, the first
  // second after a start or a resume: what they read is judged by the line as it is now, or
  // reports that only found the edge would count as reading ahead of it, and keep the clicks a
  // second late. (Its slope is the long-run rate, which holds that far back.) On a line, the
  // slope moves with the sink's rate, and each report is judged by the line it came on.
  lead_ = 0;
  for (std::size_t i = reports_.Size(); i-- > 0 && newest.time - reports_.At(i).time <= kLeadWindowNs;) {
    const Report& r = reports_.At(i);
    const double line = static_cast<double>(r.time) * 1e-9 * nominal_rate_ - Envelope(r.time);
    lead_ = std::max(lead_, tight_ ? r.lead : r.taken - line);
  }

  placed_ = placed_ || reports_.Size() >= kMinReports;
  fit_.ready = placed_;
  fit_.frames_per_second = nominal_rate_ - slope_ * 1e9;
  fit_.steady_frames_per_second = drift_known_ ? nominal_rate_ - drift_ * 1e9 : 0;
  fit_.ref_time = base_time_ + newest.time;
  fit_.ref_frame = base_frame_ + static_cast<double>(newest.time) * 1e-9 * nominal_rate_ - offset_;
}

}  // namespace audio
