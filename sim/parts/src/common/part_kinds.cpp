// The parts a board description can place: one registration a part, in the
// order help texts and listings show them.
#include "pigsim/part_registry.hpp"

namespace pigd::sim {

// Declared here and defined beside the part each one registers, as register_dial_part is with the
// encoder model. A parameter list changed on one side only shows up as a link error.
void register_button_part(PartRegistry& registry);
void register_dial_part(PartRegistry& registry);
void register_sonar_part(PartRegistry& registry);
void register_output_parts(PartRegistry& registry);
void register_servo_part(PartRegistry& registry);
void register_lcd_part(PartRegistry& registry);
void register_adxl345_part(PartRegistry& registry);
void register_eeprom_part(PartRegistry& registry);
void register_i2c_registers_part(PartRegistry& registry);
void register_adc_parts(PartRegistry& registry);
void register_uart_part(PartRegistry& registry);
void register_wire_part(PartRegistry& registry);

const PartRegistry& part_registry() {
  // Built on the first call, once even if several threads ask, and constant afterwards. This way
  // no registration depends on the order in which source files initialise their statics. A
  // register function must not call part_registry() itself, as that would re-enter this
  // initialisation.
  static const PartRegistry registry = [] {
    PartRegistry built;
    register_button_part(built);
    register_dial_part(built);
    register_sonar_part(built);
    register_output_parts(built);
    register_servo_part(built);
    register_lcd_part(built);
    register_adxl345_part(built);
    register_eeprom_part(built);
    register_i2c_registers_part(built);
    register_adc_parts(built);
    register_uart_part(built);
    register_wire_part(built);
    return built;
  }();
  return registry;
}

}  // namespace pigd::sim
