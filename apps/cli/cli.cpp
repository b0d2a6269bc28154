/*
 * Turns the command line into a single run and returns its exit status. Signal handling goes in
 * first, then the declared options are bound to one TOptions that parsing fills. A command line
 * that cannot run ends in the catch block, and any other goes to a description, a load or a
 * conversion.
 */
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli_options.h"
#ifdef DBF2EXT_LOAD
#include "cli_load.h"
#endif
#include "cli_run.h"
#include "cli_sinks.h"
#include "signals.h"

namespace {

// Prints what a command line that cannot run gets (help and the version to stdout, a usage error to
// stderr) and returns its exit status.
int exitOfParse(const CLI::App& app, const CLI::ParseError& error)
{
    const int status = app.exit(error);
    // CLI11 gives its errors different exit codes, such as 106 for a missing required option; all
    // but 0 become the one usage status.
    return status == 0 ? dbf2ext::kExitConverted : dbf2ext::kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    dbf2ext::installSignalHandling();
    CLI::App app{"Turns xBase tables (dBASE III and IV, FoxBASE, FoxPro, Visual FoxPro) into the data file and the "
                 "table script of an external table.",
                 "dbf2ext-cli"};
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        return dbf2ext::consoleLine(failed->get_name(), dbf2ext::usageErrorText(error))
            + "dbf2ext-cli --help lists the options.\n";
    });
    dbf2ext::TOptions options;
    dbf2ext::declareOptions(app, options);
    app.set_version_flag("--version", DBF2EXT_VERSION);
    std::vector<dbf2ext::TConversionJob> jobs;
    try {
        app.parse(argc, argv);
        if (!options.info && !options.loadDatabase) jobs = dbf2ext::jobsOf(options);
    } catch (const CLI::ParseError& error) {
        return exitOfParse(app, error);
    }
#ifdef DBF2EXT_LOAD
    // The pair is tested before either option alone, or --info with --load would start a load.
    if (options.info && options.loadDatabase) return dbf2ext::describeLoad(options);
    if (options.loadDatabase) return dbf2ext::loadSources(options);
#endif
    if (options.info) return dbf2ext::describeSources(options);
    return dbf2ext::convertJobs(jobs, options, app.get_name());
}
