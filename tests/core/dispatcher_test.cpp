#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/command_table.hpp"
#include "context/app.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace std::chrono_literals;

namespace {

// Collects answers in arrival order.
struct Answers {
  std::mutex m;
  std::vector<std::pair<std::string, Answer>> got;
  std::promise<void> all;
  size_t expected = 0;

  Reply reply_for(std::string tag) {
    return [this, tag](Answer a) {
      bool last;
      {
        std::lock_guard lock(m);
        got.emplace_back(tag, std::move(a));
        last = got.size() == expected;
      }
      // Nothing of this object may be touched after the waiter is released.
      if (last) all.set_value();
    };
  }
};

struct DispatcherTest : ::testing::Test {
  App app;
  std::atomic<int> bodies_run{0};
  std::shared_ptr<CommandTable> table = std::make_shared<CommandTable>();

  void SetUp() override {
    table->add({.name = "slow_task", .mode = Mode::Task, .params = {{"ms", Kind::U64}},
                .body = [this](Invocation& inv) {
                  ++bodies_run;
                  std::this_thread::sleep_for(std::chrono::milliseconds(inv.args.u64("ms")));
                  return Answer::success(inv.args.u64("ms"));
                }});
    table->add({.name = "pool_job", .mode = Mode::TaskPool, .params = {{"fail", Kind::Bool}},
                .body = [this](Invocation& inv) -> Answer {
                  ++bodies_run;
                  if (inv.args.boolean("fail")) throw std::runtime_error("disk on fire");
                  return Answer::success("done");
                },
                .fault_prefix = "Failed to measure folder: "});
    table->add({.name = "sync_thread", .mode = Mode::Sync, .params = {},
                .body = [](Invocation&) {
                  return Answer::success(std::hash<std::thread::id>{}(std::this_thread::get_id()));
                }});
  }
};

}  // namespace

TEST_F(DispatcherTest, SyncAnswersOnTheCallingThread) {
  Dispatcher d(app, table);
  Answer got;
  bool answered = false;
  ASSERT_TRUE(d.dispatch({"sync_thread", Json::object(), false, [&](Answer a) {
                            got = std::move(a);
                            answered = true;
                          }}));
  ASSERT_TRUE(answered);  // before dispatch returned
  EXPECT_EQ(got.value.get<size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

TEST_F(DispatcherTest, TasksAnswerInTheOrderTheirWorkEnds) {
  Dispatcher d(app, table);
  Answers answers;
  answers.expected = 2;
  auto all = answers.all.get_future();
  ASSERT_TRUE(d.dispatch({"slow_task", Json{{"ms", 300}}, false, answers.reply_for("slow")}));
  ASSERT_TRUE(d.dispatch({"slow_task", Json{{"ms", 10}}, false, answers.reply_for("fast")}));
  ASSERT_EQ(all.wait_for(lf::test::scaled(10s)), std::future_status::ready);
  EXPECT_EQ(answers.got[0].first, "fast");
  EXPECT_EQ(answers.got[1].first, "slow");
}

TEST_F(DispatcherTest, BindingFailureRunsNoBodyAndUnknownNamesAreDeclined) {
  Dispatcher d(app, table);
  Answers answers;
  answers.expected = 3;
  auto all = answers.all.get_future();
  d.handle({"slow_task", Json{{"ms", -5}}, false, answers.reply_for("neg")});
  d.handle({"pool_job", Json::object(), false, answers.reply_for("missing")});
  for (const char* name : {"Slow_task", "slow_task ", "", "slow_tas"}) {
    Answer a;
    d.handle({name, Json::object(), false, [&](Answer x) { a = std::move(x); }});
    EXPECT_EQ(a.error, std::string("Command ") + name + " not found");
    EXPECT_FALSE(d.dispatch({name, Json::object(), false, [](Answer) { FAIL() << "declined calls are not answered"; }}));
  }
  d.handle({"pool_job", Json{{"fail", true}}, false, answers.reply_for("fault")});
  ASSERT_EQ(all.wait_for(lf::test::scaled(10s)), std::future_status::ready);
  std::map<std::string, std::string> errors;
  for (auto& [tag, a] : answers.got) errors[tag] = a.error;
  EXPECT_EQ(errors["neg"], "invalid args `ms` for command `slow_task`: invalid value: integer `-5`, expected u64");
  EXPECT_EQ(errors["missing"],
            "invalid args `fail` for command `pool_job`: command pool_job missing required key fail");
  EXPECT_EQ(errors["fault"], "Failed to measure folder: disk on fire");
  EXPECT_EQ(bodies_run.load(), 1);  // only the faulting job ran
}

TEST_F(DispatcherTest, AReplyThatThrowsStillGivesOneErrorAnswer) {
  // An answer holding a name that is not UTF-8, sent over a channel that encodes strictly:
  // the encoding throws inside the reply, in every mode.
  for (Mode mode : {Mode::Sync, Mode::Task, Mode::TaskPool}) {
    auto t = std::make_shared<CommandTable>();
    t->add({.name = "latin1_name", .mode = mode, .params = {},
            .body = [](Invocation&) { return Answer::success(Json::array({"caf\xe9.jpg"})); }});
    Dispatcher d(app, t);
    std::mutex m;
    std::vector<std::string> delivered;
    std::atomic<int> attempts{0};
    std::promise<void> first;
    auto got = first.get_future();
    d.handle({"latin1_name", Json::object(), false, [&](Answer a) {
                ++attempts;
                const std::string line = a.ok ? a.value.dump() : "ERR " + a.error;  // throws on the name
                std::lock_guard lock(m);
                delivered.push_back(line);
                if (delivered.size() == 1) first.set_value();
              }});
    ASSERT_EQ(got.wait_for(lf::test::scaled(10s)), std::future_status::ready) << "no answer, mode " << static_cast<int>(mode);
    std::lock_guard lock(m);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0],
              "ERR The answer could not be delivered: [json.exception.type_error.316] invalid UTF-8 byte at index 4: "
              "0x2E");
    EXPECT_EQ(attempts.load(), 2);
  }
}

TEST_F(DispatcherTest, ProgramTableHasUniqueExactNames) {
  auto program = build_command_table();
  for (const auto& name : program->names()) {
    ASSERT_NE(program->find(name), nullptr);
    std::string upper = name;
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    EXPECT_EQ(program->find(upper), nullptr);
    EXPECT_EQ(program->find(name + " "), nullptr);
  }
  EXPECT_THROW(table->add({.name = "slow_task", .params = {}, .body = [](Invocation&) { return Answer::success(); }}),
               std::logic_error);
}

TEST(AsyncMutex, WaitersGetTheLockInOrderWithoutHoldingThreads) {
  Runtime rt(2, 2);
  AsyncMutex mutex(rt.io());
  auto first = mutex.lock_blocking();
  std::mutex m;
  std::vector<int> order;
  std::promise<void> done;
  // More waiters than worker threads: none of them may block a worker.
  for (int i = 0; i < 5; ++i) {
    mutex.async_lock([&, i](AsyncMutex::Guard g) {
      bool last;
      {
        std::lock_guard lock(m);
        order.push_back(i);
        last = order.size() == 5;
      }
      g.release();
      if (last) done.set_value();
    });
  }
  std::promise<void> timer_fired;
  boost::asio::post(rt.io(), [&] { timer_fired.set_value(); });
  ASSERT_EQ(timer_fired.get_future().wait_for(lf::test::scaled(5s)), std::future_status::ready);
  EXPECT_FALSE(mutex.try_lock().owns());
  first.release();
  ASSERT_EQ(done.get_future().wait_for(lf::test::scaled(5s)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(mutex.try_lock().owns());
}
