#include "tools/inscenter/FeedCommand.h"

#include <array>
#include <string>

#include "tools/inscenter/HelpTexts.h"
#include "tools/inscenter/VerbOptions.h"

namespace inscenter {
namespace {

struct FeedVerbLine {
    const char* name;
    const char* about;
    const char* examples;
    FeedVerb verb;
};

constexpr std::array kFeedVerbs{
    FeedVerbLine{"publish", "Publish a snapshot as the day of every host",
                 "publish monday --server nats://publisher:secret@feed:4222\npublish monday --day 20260302",
                 publishDay},
    FeedVerbLine{"changes", "Publish a change: instruments to put, keys to remove",
                 "changes noon\nchanges - --remove SH600001 < one.ndjson\nchanges --remove SH600001", publishChanges},
    FeedVerbLine{"watch", "States, revisions and changed instruments as a host meets them, until Ctrl-C",
                 "watch --server nats://hosts:secret@feed:4222\nwatch --count 1 --jsonl", watchFeed},
    FeedVerbLine{"status", "What the feed has at the moment", "status\nstatus --format json", showFeedStatus},
    FeedVerbLine{"serve", "Write a configuration of nats-server: store, replicas, TLS, one publisher, hosts that read",
                 "serve /srv/feed\nserve /srv/feed --peers a:6222,b:6222,c:6222 --tls-cert a.pem --tls-key a.key",
                 writeServerConfiguration}};

// One query for all verbs: only one of them runs, and what two of them take is the same option to both.

void addServers(CLI::App& app, FeedQuery& query) {
    addList(app, "--server", query.servers, "URLs of servers, one or several of a cluster; on this machine by default")
        ->type_name("URL");
    app.add_option("--creds", query.credentials, "File with a user's credentials, where servers use such")
        ->type_name("FILE");
    app.add_option("--ca", query.authority, "PEM file of who signs the servers' certificates; the system's by default")
        ->type_name("FILE");
}

void addServing(CLI::App& app, FeedQuery& query) {
    app.add_option("DIR", query.directory, "Directory for configuration and store, made when missing")->required();
    app.add_option("--port", query.port, "For clients; 4222 by default")->type_name("N")->check(CLI::Range(1, 65535));
    addList(app, "--peers", query.peers, "Routes of the cluster, HOST:PORT, this server's first")
        ->type_name("HOST:PORT");
    auto* const certificate = app.add_option("--tls-cert", query.certificate, "PEM file, the server's certificate");
    auto* const key = app.add_option("--tls-key", query.key, "PEM file, its key");
    certificate->type_name("FILE")->needs(key);
    key->type_name("FILE")->needs(certificate);
}

}  // namespace

bool isFeed(const std::string& name) {
    return name.starts_with("nats://") || name.starts_with("tls://");
}

void addFeedCommands(CLI::App& app, const char* group, FeedQuery& query, const std::function<void(FeedVerb)>& chosen) {
    CLI::App* const feed = app.add_subcommand("feed", "One day for many machines, over NATS JetStream")->group(group);
    feed->require_subcommand(1);
    feed->footer(exampleLines("inscenter feed ", "serve /srv/feed\npublish monday\nstatus"));
    for (const FeedVerbLine& verb : kFeedVerbs) {
        CLI::App* const sub = feed->add_subcommand(verb.name, verb.about)->group("Commands");
        sub->footer(exampleLines("inscenter feed ", verb.examples));
        sub->callback([chosen, run = verb.verb] { chosen(run); });
        sub->add_option("--name", query.feed, "Name of the feed; ins by default")->type_name("NAME");
        // The one verb that asks no server; the name above is in the permissions that it writes.
        if (verb.verb == writeServerConfiguration) {
            addServing(*sub, query);
            continue;
        }
        addServers(*sub, query);
        if (verb.verb == publishDay) {
            sub->add_option("DIR", query.source, "Directory of the snapshot; - for standard input")->required();
            sub->add_option("--day", query.day, "Trading day; by default that of the records, if they agree on one")
                ->type_name("YYYYMMDD");
            sub->add_option("--replicas", query.replicas, "Of the stream, where it has to be made; 1 by default")
                ->type_name("N")
                ->check(CLI::Range(1, 5));  // servers keep no more
        } else if (verb.verb == publishChanges) {
            sub->add_option("DIR", query.source, "Directory with the instruments to put; - for standard input");
            sub->add_option("--remove", query.removed, "Keys to remove")
                ->type_name("KEY")
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        } else if (verb.verb == watchFeed) {
            sub->add_option("--count", query.count, "End after so many revisions")->type_name("N");
        }
    }
}

}  // namespace inscenter
