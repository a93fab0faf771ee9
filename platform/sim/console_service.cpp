// The served console on the simulated machine: a request to serve is recorded (and answered as the test
// sets), and there is nothing to watch.
#include "platform/console_service.hpp"
#include "platform/sim/sim.hpp"

namespace platform {

std::string console_serve(int node, const std::string& path, ConsoleDescriber describer, std::string& note) {
    note.clear();
    sim::Machine& m = sim::machine();
    if (!m.console_serve_refusal.empty()) return m.console_serve_refusal;
    m.consoles_served.push_back({node, path, describer});
    return {};
}

int console_attach(const std::string& target, const std::string& user) {
    sim::machine().console_attach_targets.push_back(target);
    sim::machine().console_attach_users.push_back(user);
    sim::machine().stderr_text += "no console to watch on the simulated machine\n";
    return 1;
}

int console_list_nodes(bool all) {
    sim::machine().console_listings.push_back(all);
    sim::machine().stdout_text += "No node serves its console.\n";
    return 0;
}

}  // namespace platform
