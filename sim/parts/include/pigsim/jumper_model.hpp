// A wire from one line to another.
//
// Board line:   wire NAME FROM TO
//   FROM, TO    GPIO lines 0-53 (different): TO follows FROM's level, so an
//               output on FROM drives an input on TO (a line TO in output
//               mode shows its own level, as a real pin would win)
// Script verbs: cut       TO is no longer driven (it reads its pull)
//               join      the wire is back
//
// TO changes at the very tick FROM does. A board reset leaves the wire in
// place: TO follows FROM's power-on level.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

class JumperModel : public Device {
 public:
  JumperModel(Board& board, unsigned from, unsigned to);
  // Lets go of TO.
  ~JumperModel() override;
  JumperModel(const JumperModel&) = delete;
  JumperModel& operator=(const JumperModel&) = delete;

  std::string kind() const override { return "wire"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // "17 -> 27, joined, level 1, 4 changes passed"
  std::string status() const override;
  // TO, which the wire drives. FROM only listens, so another part (the LED a
  // program lights, a second wire) may share it.
  std::vector<unsigned> lines() const override { return {to_}; }

  void cut();
  void join();
  bool joined() const;
  unsigned changes_passed() const;

 private:
  struct State;
  unsigned from_;
  unsigned to_;
  std::shared_ptr<State> state_;
  int listener_ = -1;
  int reset_listener_ = -1;
};

std::unique_ptr<Device> make_wire(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
