/*
 * Makes one GPIO line drive another, as a jumper wire would, until it is cut. A level listener
 * passes the source line's changes on, while a reset listener, the constructor and join copy its
 * present level. The listeners hold the shared state weakly and lock it for the call, so a
 * callback still running keeps it alive after the model is gone. Atomics stand in for a lock:
 * cutting clears the joined flag first and releases the line second, and the drive steps check the
 * flag on both sides of the drive.
 */
#include "pigsim/jumper_model.hpp"

#include <atomic>

#include "pigsim/part_args.hpp"

namespace pigd::sim {

struct JumperModel::State {
  State(Board& b, unsigned from_line, unsigned to_line) : board(b), from(from_line), to(to_line) {}

  Board& board;
  const unsigned from;
  const unsigned to;
  // No lock is held while the wire calls the board: its listener may run on
  // another thread's delivery, which that thread's own board call waits for.
  std::atomic<bool> joined{true};
  std::atomic<unsigned> passed{0};

  // If a cut lands after the first check, its release may come before the drive here, and the
  // second check then undoes that drive. If the cut lands after the second check, its own release
  // comes last.
  void follow(unsigned level) {
    if (!joined) return;
    ++passed;
    board.drivers().drive(to, level);
    if (!joined) board.drivers().release(to);  // cut meanwhile: the cut wins
  }
  // Copies the present level without adding to passed, which counts level changes only.
  void follow_now() {
    if (!joined) return;
    board.drivers().drive(to, unsigned(board.lines().read(from)));
    if (!joined) board.drivers().release(to);
  }
};

JumperModel::JumperModel(Board& board, unsigned from, unsigned to)
    : from_(from), to_(to), state_(std::make_shared<State>(board, from, to)) {
  std::weak_ptr<State> weak = state_;
  listener_ = board.listeners().add_level_listener([weak](unsigned gpio, unsigned level, uint32_t) {
    std::shared_ptr<State> state = weak.lock();
    if (state && gpio == state->from) state->follow(level);
  });
  reset_listener_ = board.listeners().add_reset_listener([weak] {
    if (std::shared_ptr<State> state = weak.lock()) state->follow_now();
  });
  state_->follow_now();
}

JumperModel::~JumperModel() {
  Board& board = state_->board;
  board.listeners().remove_level_listener(listener_);
  board.listeners().remove_reset_listener(reset_listener_);
  // A callback that is still running sees this flag after its drive and releases the line itself.
  state_->joined = false;
  board.drivers().release(to_);
}

void JumperModel::cut() {
  state_->joined = false;
  state_->board.drivers().release(to_);
}

void JumperModel::join() {
  // The flag goes up first, as follow_now does nothing while it is down.
  state_->joined = true;
  state_->follow_now();
}

bool JumperModel::joined() const {
  return state_->joined;
}

unsigned JumperModel::changes_passed() const {
  return state_->passed;
}

std::string JumperModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb != "cut" && verb != "join") return "a wire knows cut and join, not '" + verb + "'";
  if (!args.empty()) return verb + " takes no arguments";
  if (verb == "cut") {
    cut();
  } else {
    join();
  }
  return "";
}

std::string JumperModel::status() const {
  const int level = state_->board.lines().read(to_);
  return std::to_string(from_) + " -> " + std::to_string(to_) + ", " + (joined() ? "joined" : "cut") + ", level " +
         std::to_string(level) + ", " + std::to_string(changes_passed()) + " changes passed";
}

std::unique_ptr<Device> make_wire(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 2) {
    error = "wire takes FROM TO";
    return nullptr;
  }
  unsigned from = 0;
  unsigned to = 0;
  if (!part_args::parse_line(args[0], from, "wire FROM", error)) return nullptr;
  if (!part_args::parse_line(args[1], to, "wire TO", error)) return nullptr;
  // A wire from a line to itself would answer its own drive.
  if (from == to) {
    error = "wire FROM and TO must be different lines";
    return nullptr;
  }
  return std::make_unique<JumperModel>(board, from, to);
}

void register_wire_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "wire";
  kind.arguments = "FROM TO";
  kind.summary = "line TO follows line FROM's level, so an output drives an input";
  kind.verbs = {{"cut", "TO is no longer driven"}, {"join", "TO follows FROM again"}};
  kind.make = make_wire;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
