#include "cli/stretch_options.h"

namespace velloran::cli {

pipeline::RenderSettings first_run_settings()
{
    pipeline::RenderSettings settings;
    settings.ratio = 2.0;
    settings.mode = "sustain";
    settings.balance = false;
    settings.tail_smoothing = true;
    return settings;
}

const std::string& option_value(Arguments args, std::size_t& i)
{
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
}

bool read_settings_option(Arguments args, std::size_t& i, pipeline::RenderSettings& settings)
{
    const std::string& arg = args[i];
    if (arg == "--ratio") settings.ratio = parse_number<double>(option_value(args, i), arg);
    else if (arg == "--mode") settings.mode = option_value(args, i);
    else if (arg == "--balance") settings.balance = true;
    else if (arg == "--no-balance") settings.balance = false;
    else if (arg == "--tails") settings.tail_smoothing = true;
    else if (arg == "--no-tails") settings.tail_smoothing = false;
    else return false;
    return true;
}

}  // namespace velloran::cli
