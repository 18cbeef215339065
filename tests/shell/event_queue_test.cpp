// The queue between the core and the page: nothing but a transfer's repeated progress is ever
// folded, what arrives keeps its order, and a command's answer never overtakes the events sent
// before it.
#include <gtest/gtest.h>

#include <thread>

#include "shell/event_queue.hpp"

using namespace lf;
using lf::shell::EventQueue;

namespace {

// The speed is constant, so two results for the same file differ only in percentage.
Json progress(const std::string& file, double pct) {
  return Json{{"percentage", pct}, {"speed", "1 KB/s"}, {"filename", file}};
}

Json done(const std::string& file) { return Json{{"local_path", "/m/" + file}, {"relative_path", file}}; }

// Joins name and payload into one string, so a mismatch in either shows up in a single vector
// comparison.
std::vector<std::string> texts(const std::vector<EventQueue::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name + " " + e.payload);
  return out;
}

}  // namespace

TEST(EventQueue, OnlyATransfersRepeatedProgressIsFolded) {
  struct Push {
    std::string name;
    Json payload;
  };
  struct Case {
    const char* what;
    std::vector<Push> pushes;
    std::vector<size_t> kept;  // which pushes arrive, in order
  };
  // Folding looks only at the newest entry. For a 90, b 5, b 20, a 100, b 20 replaces b 5, but a
  // 100 finds b at the tail and starts a new entry, so pushes 0, 2 and 3 arrive. An event in
  // between, such as a completion, ends a run in the same way.
  const std::vector<Case> cases = {
      {"one file's progress keeps its newest",
       {{"upload-progress", progress("a.jpg", 10)}, {"upload-progress", progress("a.jpg", 50)},
        {"upload-progress", progress("a.jpg", 100)}},
       {2}},
      {"a file's completion is never folded, nor the progress either side of it",
       {{"upload-progress", progress("a.jpg", 100)}, {"upload-file-done", done("a.jpg")},
        {"upload-progress", progress("a.jpg", 100)}, {"upload-file-done", done("a.jpg")}},
       {0, 1, 2, 3}},
      {"progress of another file starts its own entry",
       {{"upload-progress", progress("a.jpg", 90)}, {"upload-progress", progress("b.jpg", 5)},
        {"upload-progress", progress("b.jpg", 20)}, {"upload-progress", progress("a.jpg", 100)}},
       {0, 2, 3}},
      {"log lines and other events all arrive, repeated or not",
       {{"upload-log", Json{{"message", "Attempt 1 failed"}}}, {"upload-log", Json{{"message", "Attempt 1 failed"}}},
        {"fs-watch", Json{{"rid", 1}}}, {"logged-out", nullptr}},
       {0, 1, 2, 3}},
      {"an import's progress folds per file, the same way",
       {{"import_progress", Json{{"current_file", "A.CR3"}, {"bytes_copied", 1}}},
        {"import_progress", Json{{"current_file", "A.CR3"}, {"bytes_copied", 2}}},
        {"import_progress", Json{{"current_file", "B.CR3"}, {"bytes_copied", 1}}}},
       {1, 2}},
      {"a progress event of an upload never folds into an import's",
       {{"import_progress", Json{{"current_file", "a.jpg"}}}, {"upload-progress", progress("a.jpg", 1)}},
       {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EventQueue q;
    std::vector<std::string> want;
    for (size_t i = 0; i < c.pushes.size(); ++i) {
      // push returns true when the caller must schedule a delivery. Later pushes return false
      // because the delivery already asked for will pick them up.
      EXPECT_EQ(q.push(c.pushes[i].name, c.pushes[i].payload), i == 0) << "only the first push asks for a delivery";
    }
    // Queued payloads are text, so the expected ones go through the same conversion.
    for (size_t i : c.kept) want.push_back(c.pushes[i].name + " " + json_text_lossy(c.pushes[i].payload));
    auto f = q.take_front();
    EXPECT_EQ(texts(f.events), want);
    EXPECT_FALSE(f.more);
    EXPECT_TRUE(q.empty());
    EXPECT_TRUE(q.push("x", nullptr)) << "after the last take the next push asks again";
  }
}

TEST(EventQueue, ManyThreadsLoseNothingAndKeepEachThreadsOrder) {
  EventQueue q;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&q, t] {
      // Completion events are used because they are never folded, so the total must be exactly 4
      // times 2000.
      for (int i = 0; i < kEach; ++i) q.push("upload-file-done", Json{{"t", t}, {"i", i}});
    });
  std::vector<EventQueue::Event> got;
  // Joining first means a single take sees everything; 8000 events with no answers among them form
  // one run.
  for (auto& th : threads) th.join();
  for (auto& e : q.take_front().events) got.push_back(std::move(e));
  ASSERT_EQ(got.size(), size_t{kThreads * kEach});
  std::vector<int> next(kThreads, 0);
  for (const auto& e : got) {
    Json j = Json::parse(e.payload);
    int t = j["t"].get<int>();
    // Threads may interleave freely, but within each one i must run 0, 1, 2 and so on without a
    // gap, which catches loss, repeats and reordering.
    EXPECT_EQ(j["i"].get<int>(), next[t]++);
  }
}

TEST(EventQueue, AnAnswerWaitsBehindTheEventsBeforeItAndNothingFoldsAcrossIt) {
  EventQueue q;
  std::vector<std::string> answered;
  EXPECT_TRUE(q.push("upload-progress", progress("a.jpg", 90)));
  EXPECT_FALSE(q.push("upload-file-done", done("a.jpg")));
  // Answers share the delivery signal with events, so this returns false: the first push has
  // already asked.
  EXPECT_FALSE(q.push_answer([&] { answered.push_back("upload"); }));
  EXPECT_FALSE(q.push_answer([&] { answered.push_back("list"); }));
  EXPECT_FALSE(q.push("upload-progress", progress("a.jpg", 100)));
  EXPECT_FALSE(q.push_answer([&] { answered.push_back("size"); }));
  EXPECT_FALSE(q.push("upload-progress", progress("a.jpg", 100)));

  // Each take removes one run of the same kind from the head. The queue now holds two events, two
  // answers, one event, one answer and one event, so it empties in five takes, with more true
  // until the last.
  auto f = q.take_front();
  EXPECT_EQ(f.events.size(), 2u);
  EXPECT_TRUE(f.answers.empty());
  EXPECT_TRUE(f.more);
  f = q.take_front();
  ASSERT_EQ(f.answers.size(), 2u) << "the answers at the head go together";
  // The queue hands the callbacks over without running them; the caller must invoke them, in
  // order.
  for (auto& a : f.answers) a();
  EXPECT_EQ(answered, (std::vector<std::string>{"upload", "list"}));
  f = q.take_front();
  EXPECT_EQ(f.events.size(), 1u);
  f = q.take_front();
  ASSERT_EQ(f.answers.size(), 1u);
  f.answers[0]();
  f = q.take_front();
  // Both 100 percent events are identical, yet the answer between them keeps them apart.
  EXPECT_EQ(f.events.size(), 1u) << "the progress after an answer is not folded into the one before it";
  EXPECT_FALSE(f.more);
  EXPECT_EQ(answered.back(), "size");
}

TEST(EventQueue, TheBatchCarriesEachEventInOrderAsJson) {
  EventQueue q;
  q.push("upload-log", Json{{"message", "a \"quoted\" line"}});
  q.push("upload-file-done", done("b.jpg"));
  // Each event becomes a pair of name and payload. The payload is already JSON text and goes in as
  // it is; quoting it again would turn the object into a string.
  const std::string batch = EventQueue::batch_for(q.take_front().events);
  EXPECT_EQ(batch,
            "[[\"upload-log\",{\"message\":\"a \\\"quoted\\\" line\"}],"
            "[\"upload-file-done\",{\"local_path\":\"/m/b.jpg\",\"relative_path\":\"b.jpg\"}]]");
  EXPECT_EQ(Json::parse(batch)[0][1]["message"], "a \"quoted\" line");
  EXPECT_EQ(EventQueue::batch_for({}), "[]");
  auto c = q.counts();
  EXPECT_EQ(c.pushed, 2u);
  // batch_for is static and cannot count for q, so the figure comes from the one take that removed
  // events, and largest is that take's size.
  EXPECT_EQ(c.batches, 1u);
  EXPECT_EQ(c.largest, 2u);
}

TEST(EventQueue, EventsWaitForThePageWhileAnswersAheadOfThemGo) {
  EventQueue q;
  std::vector<std::string> answered;
  q.push_answer([&] { answered.push_back("first"); });
  q.push("upload-progress", progress("a.jpg", 10));
  q.push_answer([&] { answered.push_back("behind"); });

  // With false, answers at the head are still released but events stay queued. They also hold back
  // whatever is behind them, which preserves the order.
  auto f = q.take_front(false);
  ASSERT_EQ(f.answers.size(), 1u);
  f.answers[0]();
  // more stays true while anything is queued, even if a take with false could not move it, so it
  // does not promise that the next take will yield something.
  EXPECT_TRUE(f.more);
  f = q.take_front(false);
  EXPECT_TRUE(f.events.empty() && f.answers.empty()) << "neither the events nor the answer behind them move";
  EXPECT_TRUE(f.more);
  q.push("upload-progress", progress("a.jpg", 20));  // lands behind the answer: not folded into the waiting one
  f = q.take_front(true);
  ASSERT_EQ(f.events.size(), 1u);
  // The first entry still says 10; the push of 20 became an entry of its own at the tail and is
  // taken last.
  EXPECT_EQ(Json::parse(f.events[0].payload)["percentage"], 10);
  f = q.take_front(false);
  ASSERT_EQ(f.answers.size(), 1u);
  f.answers[0]();
  EXPECT_EQ(answered, (std::vector<std::string>{"first", "behind"}));
  EXPECT_EQ(q.take_front(true).events.size(), 1u);
  // Taking from an empty queue is allowed and reports nothing more.
  EXPECT_FALSE(q.take_front(true).more);
}
