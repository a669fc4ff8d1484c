#include "options.h"

#include <getopt.h>

#include <cstring>

#include "i18n.h"

namespace vornctl {

namespace {

enum : int { kVersion = 0x100, kNoAskPassword, kStdin, kJson };

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"no-ask-password", no_argument, nullptr, kNoAskPassword},
    {"stdin", no_argument, nullptr, kStdin},
    {"json", required_argument, nullptr, kJson},
    {nullptr, 0, nullptr, 0},
};

Options wrong(Options options, const char* problem, const char* culprit) {
  options.request = Request::Usage;
  options.problem = problem;
  options.culprit = culprit;
  return options;
}

// The option getopt_long refused: a short one by its letter (it may sit in a group such as -xh,
// where optind has not moved past it yet), a long one as written.
const char* offending(char** argv) {
  static char shortOption[3] = {'-', 0, 0};
  // getopt_long sets optopt to 0 for an unknown long option and to the option's value for a
  // known one given a value it does not take; the short option it has is -h.
  if (optopt == 0 || optopt == 'h' || optopt >= kVersion) return argv[optind - 1];
  shortOption[1] = static_cast<char>(optopt);
  return shortOption;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options options;
  // Messages are ours, named "vornctl" whatever path started it; getopt is reset for each call.
  opterr = 0;
  optind = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":h", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        options.request = Request::Help;
        return options;
      case kVersion:
        options.request = Request::Version;
        return options;
      case kNoAskPassword:
        options.askPassword = false;
        break;
      case kStdin:
        options.readStdin = true;
        break;
      case kJson:
        if (std::strcmp(optarg, "pretty") == 0) {
          options.json = JsonStyle::Pretty;
        } else if (std::strcmp(optarg, "short") == 0) {
          options.json = JsonStyle::Short;
        } else {
          return wrong(options, N_("--json is pretty or short, not:"), optarg);
        }
        break;
      case ':':
        return wrong(options, N_("this option needs a value:"), argv[optind - 1]);
      default:
        return wrong(options, N_("unknown option:"), offending(argv));
    }
  }
  const int left = argc - optind;
  if (left == 0) return wrong(options, N_("no action given"), nullptr);
  if (left > 2 || (options.readStdin && left > 1)) return wrong(options, N_("too many arguments"), nullptr);
  options.action = argv[optind];
  if (left == 2) options.payload = argv[optind + 1];
  options.request = Request::Call;
  return options;
}

}  // namespace vornctl
