/*
 * Inspects the raw arguments before CLI11 parses them. When the first argument is an option or a
 * word that is no subcommand of the app, it returns a message saying where the option belongs or
 * which subcommand was likely meant.
 */
#include "app/cli/argument_order.h"

#include <algorithm>

#include "core/nearest_name.h"

namespace orva::cli {

std::string ArgumentOrderMistake(const CLI::App& app, const std::vector<std::string>& args) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  auto isSubcommand = [&](const std::string& arg) {
    return std::find(names.begin(), names.end(), arg) != names.end();
  };
  // Every branch returns, so only the first argument decides; no arguments give an empty message.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "--version") return {};
    if (isSubcommand(arg)) return {};
    if (arg.rfind("-", 0) == 0) {
      // An option before any subcommand: orva-install itself has none but
      // --help and --version, so it belongs to a subcommand given later.
      const std::string option = arg.substr(0, arg.find('='));
      // "--mirror=x list" gives "--mirror goes after the subcommand: orva-install list --mirror
      // ...".
      const auto later =
          std::find_if(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end(), isSubcommand);
      if (later == args.end())
        return option + " is an option of a subcommand and goes after it: orva-install " +
               "SUBCOMMAND " + option + " ... (orva-install --help lists the subcommands)";
      return option + " goes after the subcommand: orva-install " + *later + " " + option + " ...";
    }
    const std::string nearest = NearestName(arg, names);
    return "\"" + arg + "\" is not a subcommand" +
           (nearest.empty() ? std::string(" (orva-install --help lists them)")
                            : "; did you mean \"" + nearest + "\"?");
  }
  return {};
}

}  // namespace orva::cli
